/*
 * Feeds series of connection origins to a WebOriginLog and checks the lines it writes to the event
 * log. Each test creates a LogCapture first, so that it is in place when noteConnection writes.
 * The table covers repeated, missing, similar, unprintable and overlong origins; the last test
 * goes past the limit on recorded origins.
 */
#include <log_capture.h>
#include <services/client_link/web_origin_log.h>

#include <QtTest>

// The event log's record of which web pages connect: the first connection of each origin, on either server.
class TestWebOriginLog : public QObject {
    Q_OBJECT

private:
    // Cuts the 12 characters of the prefix by length, without checking them: a line with another
    // prefix comes out wrong and fails the comparison.
    static QStringList originLines(const LogCapture& log) {
        QStringList lines;
        for (const QString& line : log.lines())
            lines.append(line.mid(QStringLiteral("LogService: ").size()));
        return lines;
    }

private Q_SLOTS:
    void recordsEachOriginOnce_data() {
        QTest::addColumn<QList<QByteArray>>("connections");
        QTest::addColumn<QStringList>("expected");
        const QByteArray pos = "https://pos.example";
        const QString posLine = QStringLiteral("Web client connected from https://pos.example");
        // An empty origin writes no line at all.
        QTest::newRow("a client without an origin") << QList<QByteArray>{QByteArray()} << QStringList{};
        // Four connections give one line; the one without an origin in between does not make the
        // page count as new.
        QTest::newRow("the same page again and again")
            << QList<QByteArray>{pos, pos, QByteArray(), pos} << QStringList{posLine};
        QTest::newRow("two sites, back and forth")
            << QList<QByteArray>{pos, "http://localhost:8080", pos, "http://localhost:8080"}
            << QStringList{posLine, QStringLiteral("Web client connected from http://localhost:8080")};
        // Origins differing only in scheme or port are different sites.
        QTest::newRow("scheme and port count")
            << QList<QByteArray>{pos, "http://pos.example", "https://pos.example:8443"}
            << QStringList{posLine, QStringLiteral("Web client connected from http://pos.example"),
                           QStringLiteral("Web client connected from https://pos.example:8443")};
        // Each control character becomes one question mark: carriage return and line feed give
        // two, 0x7f gives one. The text after the line break thus stays on the same log line.
        QTest::newRow("control characters are not written as they are")
            << QList<QByteArray>{"https://a\r\nLogService: forged\x7f"}
            << QStringList{QStringLiteral("Web client connected from https://a??LogService: forged?")};
        // 8 + 300 + 8 = 316 characters. The line keeps the first maxLoggedLength of them and adds
        // an ellipsis, and the second connection adds no line.
        const QByteArray longOrigin = "https://" + QByteArray(300, 'x') + ".example";
        QTest::newRow("an overlong origin is cut")
            << QList<QByteArray>{longOrigin, longOrigin}
            << QStringList{QStringLiteral("Web client connected from ") +
                           QString::fromLatin1(longOrigin.left(WebOriginLog::maxLoggedLength)) +
                           QStringLiteral("…")};
    }

    void recordsEachOriginOnce() {
        QFETCH(QList<QByteArray>, connections);
        QFETCH(QStringList, expected);
        LogCapture log;
        WebOriginLog origins;
        for (const QByteArray& origin : connections)
            origins.noteConnection(origin);
        QCOMPARE(originLines(log), expected);
        // The events carry the same texts without the prefix, so they are compared directly.
        QCOMPARE(log.events(), expected);
    }

    // A local program can make up an origin per connection: memory and the log stay bounded, and what
    // was recorded before the bound still counts as seen.
    void stopsRecordingAtItsBound() {
        LogCapture log;
        WebOriginLog origins;
        const auto origin = [](int n) {
            return QByteArray("http://site-") + QByteArray::number(n) + ".example";
        };
        // Goes 50 origins past the limit, numbered from 0.
        for (int n = 0; n < WebOriginLog::maxOrigins + 50; ++n)
            origins.noteConnection(origin(n));
        origins.noteConnection(origin(0));
        const QStringList lines = originLines(log);
        // One line for each origin up to the limit and one closing notice. The remaining 49 new
        // origins and the repeated origin 0 add nothing.
        QCOMPARE(lines.size(), WebOriginLog::maxOrigins + 1);
        QCOMPARE(lines.first(), QStringLiteral("Web client connected from http://site-0.example"));
        // Numbering starts at 0, so the last origin recorded has the number maxOrigins - 1, at
        // that same index.
        QCOMPARE(lines.at(WebOriginLog::maxOrigins - 1),
                 QStringLiteral("Web client connected from http://site-%1.example")
                     .arg(WebOriginLog::maxOrigins - 1));
        QCOMPARE(lines.last(), QStringLiteral("Web clients came from over %1 origins: no more are recorded")
                                   .arg(WebOriginLog::maxOrigins));
    }
};

QTEST_GUILESS_MAIN(TestWebOriginLog)
#include "tst_web_origin_log.moc"
