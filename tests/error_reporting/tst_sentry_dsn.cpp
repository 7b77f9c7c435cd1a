#include <sentry_dsn.h>

#include <QtTest>

class SentryDsnTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QString>("envelopeUrl");

        QTest::newRow("plain") << "https://0123abcd@o42.ingest.example.com/4507" << true << "0123abcd"
                               << "4507"
                               << "https://o42.ingest.example.com/api/4507/envelope/";
        QTest::newRow("port") << "http://key@127.0.0.1:9000/7" << true << "key"
                              << "7"
                              << "http://127.0.0.1:9000/api/7/envelope/";
        QTest::newRow("path prefix") << "https://key@errors.example.com/sentry/relay/12" << true << "key"
                                     << "12"
                                     << "https://errors.example.com/sentry/relay/api/12/envelope/";
        QTest::newRow("legacy secret is ignored") << "https://pub:secret@example.com/3" << true << "pub"
                                                  << "3"
                                                  << "https://example.com/api/3/envelope/";
        QTest::newRow("surrounding blanks") << " https://key@example.com/5\n"
                                            << true << "key"
                                            << "5"
                                            << "https://example.com/api/5/envelope/";

        QTest::newRow("empty") << "" << false << ""
                               << ""
                               << "";
        QTest::newRow("not a URL") << "not a dsn" << false << ""
                                   << ""
                                   << "";
        QTest::newRow("no public key") << "https://example.com/42" << false << ""
                                       << ""
                                       << "";
        QTest::newRow("no project") << "https://key@example.com/" << false << ""
                                    << ""
                                    << "";
        QTest::newRow("no path") << "https://key@example.com" << false << ""
                                 << ""
                                 << "";
        QTest::newRow("no host") << "https://key@/42" << false << ""
                                 << ""
                                 << "";
        QTest::newRow("other scheme") << "ftp://key@example.com/42" << false << ""
                                      << ""
                                      << "";
        QTest::newRow("bad port") << "https://key@example.com:99999/42" << false << ""
                                  << ""
                                  << "";
    }

    void parse() {
        QFETCH(QString, dsn);
        QFETCH(bool, valid);
        const auto parsed = SentryDsn::parse(dsn);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QString, publicKey);
        QFETCH(QString, projectId);
        QFETCH(QString, envelopeUrl);
        QCOMPARE(parsed->publicKey, publicKey);
        QCOMPARE(parsed->projectId, projectId);
        QCOMPARE(parsed->envelopeUrl.toString(), envelopeUrl);
    }
};

QTEST_GUILESS_MAIN(SentryDsnTest)
#include "tst_sentry_dsn.moc"
