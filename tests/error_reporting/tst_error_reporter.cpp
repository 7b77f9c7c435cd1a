#include <error_reporter.h>
#include <network_isolation.h>

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

struct ReceivedRequest {
    QHttpServerRequest::Method method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// A stand-in for the reporting service: records every request and answers with a chosen status.
class EnvelopeEndpoint : public QAbstractHttpServer {
public:
    QList<ReceivedRequest> requests;
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        requests.append({request.method(), request.url().path(), request.headers(), request.body()});
        makeResponder(request, socket).write(QByteArrayLiteral("{}"), "application/json", status);
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}
};

QString dsnFor(quint16 port) {
    return QStringLiteral("http://0a1b2c3d@127.0.0.1:%1/relay/42").arg(port);
}

QJsonObject parseObject(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

// Innermost frame first, as StackTrace::current() captures it.
StackTrace sampleTrace() {
    return StackTrace({
        {QStringLiteral("PrintingExecutor::send()"), QStringLiteral("printing_executor.cpp"), 88, 0x1a2b},
        {QStringLiteral("main"), QStringLiteral("main.cpp"), 12, 0x3c4d},
    });
}

Q_NEVER_INLINE StackTrace captureInnermost() {
    return StackTrace::current();
}

} // namespace

class ErrorReporterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void cleanup() { ErrorReporter::instance().init({}); }

    void postsTheEventEnvelope() {
        REQUIRE_NETWORK_ISOLATION();
        EnvelopeEndpoint endpoint;
        const quint16 port = endpoint.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);
        ErrorReporter& reporter = ErrorReporter::instance();
        reporter.init({dsnFor(port), 0.2, QStringLiteral("1.2.3"), QStringLiteral("staging")});
        QVERIFY(reporter.isEnabled());
        QSignalSpy sent(&reporter, &ErrorReporter::eventSent);

        const QString eventId = reporter.captureException(QStringLiteral("std::runtime_error"),
                                                          QStringLiteral("boom"), sampleTrace());
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(eventId).hasMatch(),
                 qPrintable(eventId));
        QVERIFY(endpoint.requests.isEmpty()); // returned before anything went out

        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(sent.first().at(0).toString(), eventId);
        QCOMPARE(sent.first().at(1).toBool(), true);
        QCOMPARE(endpoint.requests.size(), 1);

        const ReceivedRequest& request = endpoint.requests.first();
        QCOMPARE(request.method, QHttpServerRequest::Method::Post);
        QCOMPARE(request.path, QStringLiteral("/relay/api/42/envelope/"));
        QCOMPARE(request.header("X-Sentry-Auth"), QByteArray("Sentry sentry_version=7, "
                                                             "sentry_client=tesmor.error_reporting/1.0.0, "
                                                             "sentry_key=0a1b2c3d"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-sentry-envelope"));

        const QList<QByteArray> lines = request.body.split('\n');
        QVERIFY(lines.size() >= 3);
        const QJsonObject header = parseObject(lines.at(0));
        QCOMPARE(header.value(QStringLiteral("event_id")).toString(), eventId);
        QCOMPARE(header.value(QStringLiteral("dsn")).toString(), dsnFor(port));
        QVERIFY(QDateTime::fromString(header.value(QStringLiteral("sent_at")).toString(), Qt::ISODateWithMs)
                    .isValid());

        const QJsonObject item = parseObject(lines.at(1));
        QCOMPARE(item.value(QStringLiteral("type")).toString(), QStringLiteral("event"));
        QCOMPARE(item.value(QStringLiteral("length")).toInteger(), lines.at(2).size());

        const QJsonObject event = parseObject(lines.at(2));
        QCOMPARE(event.value(QStringLiteral("event_id")).toString(), eventId);
        QVERIFY(QDateTime::fromString(event.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs)
                    .isValid());
        QCOMPARE(event.value(QStringLiteral("platform")).toString(), QStringLiteral("native"));
        QCOMPARE(event.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
        QCOMPARE(event.value(QStringLiteral("release")).toString(), QStringLiteral("1.2.3"));
        QCOMPARE(event.value(QStringLiteral("environment")).toString(), QStringLiteral("staging"));

        const QJsonArray values =
            event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray();
        QCOMPARE(values.size(), 1);
        const QJsonObject exception = values.first().toObject();
        QCOMPARE(exception.value(QStringLiteral("type")).toString(), QStringLiteral("std::runtime_error"));
        QCOMPARE(exception.value(QStringLiteral("value")).toString(), QStringLiteral("boom"));

        const QJsonArray frames = exception.value(QStringLiteral("stacktrace"))
                                      .toObject()
                                      .value(QStringLiteral("frames"))
                                      .toArray();
        QCOMPARE(frames.size(), 2);
        const QJsonObject oldest = frames.at(0).toObject();
        const QJsonObject newest = frames.at(1).toObject();
        QCOMPARE(oldest.value(QStringLiteral("function")).toString(), QStringLiteral("main"));
        QCOMPARE(oldest.value(QStringLiteral("filename")).toString(), QStringLiteral("main.cpp"));
        QCOMPARE(oldest.value(QStringLiteral("lineno")).toInt(), 12);
        QCOMPARE(oldest.value(QStringLiteral("instruction_addr")).toString(), QStringLiteral("0x3c4d"));
        QCOMPARE(newest.value(QStringLiteral("function")).toString(),
                 QStringLiteral("PrintingExecutor::send()"));
        QCOMPARE(newest.value(QStringLiteral("lineno")).toInt(), 88);
        QCOMPARE(newest.value(QStringLiteral("instruction_addr")).toString(), QStringLiteral("0x1a2b"));
    }

    void capturedStackEndsWithTheThrowingFunction() {
        REQUIRE_NETWORK_ISOLATION();
        EnvelopeEndpoint endpoint;
        const quint16 port = endpoint.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);
        ErrorReporter::instance().init({dsnFor(port), 0.0, QStringLiteral("1.0.0"), QStringLiteral("test")});
        ErrorReporter::instance().captureException(QStringLiteral("E"), QStringLiteral("v"),
                                                   captureInnermost());
        QTRY_COMPARE(endpoint.requests.size(), 1);

        const QJsonObject event = parseObject(endpoint.requests.first().body.split('\n').value(2));
        const QJsonArray frames = event.value(QStringLiteral("exception"))
                                      .toObject()
                                      .value(QStringLiteral("values"))
                                      .toArray()
                                      .first()
                                      .toObject()
                                      .value(QStringLiteral("stacktrace"))
                                      .toObject()
                                      .value(QStringLiteral("frames"))
                                      .toArray();
        QVERIFY(frames.size() > 1);
        const QString newest = frames.last().toObject().value(QStringLiteral("function")).toString();
        QVERIFY2(newest.contains(QStringLiteral("captureInnermost")), qPrintable(newest));
    }

    void failedDeliveryIsReportedOnlyBySignal_data() {
        QTest::addColumn<int>("status"); // 0: nobody listens any more
        QTest::addColumn<bool>("ok");
        QTest::newRow("accepted") << 200 << true;
        QTest::newRow("rate limited") << 429 << false;
        QTest::newRow("server error") << 500 << false;
        QTest::newRow("connection refused") << 0 << false;
    }

    void failedDeliveryIsReportedOnlyBySignal() {
        REQUIRE_NETWORK_ISOLATION();
        QFETCH(int, status);
        QFETCH(bool, ok);
        auto endpoint = std::make_unique<EnvelopeEndpoint>();
        endpoint->status = static_cast<QHttpServerResponder::StatusCode>(status);
        const quint16 port = endpoint->listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);
        if (status == 0)
            endpoint.reset();

        ErrorReporter& reporter = ErrorReporter::instance();
        reporter.init({dsnFor(port), 0.0, QStringLiteral("1.0.0"), QStringLiteral("test")});
        QSignalSpy sent(&reporter, &ErrorReporter::eventSent);
        const QString eventId =
            reporter.captureException(QStringLiteral("E"), QStringLiteral("v"), sampleTrace());
        QVERIFY(!eventId.isEmpty());
        // An earlier case's delivery may still end while this one runs: look only at this event's outcome.
        const auto outcomesOfThisEvent = [&] {
            QList<bool> outcomes;
            for (const QList<QVariant>& emission : sent)
                if (emission.at(0).toString() == eventId)
                    outcomes.append(emission.at(1).toBool());
            return outcomes;
        };
        QTRY_COMPARE(outcomesOfThisEvent().size(), 1);
        QCOMPARE(outcomesOfThisEvent().first(), ok);
    }

    void disabledReporterSendsNothing_data() {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<bool>("warns");
        QTest::newRow("no DSN") << QString() << false;
        QTest::newRow("invalid DSN") << QStringLiteral("https://0a1b2c3d@/42") << true;
    }

    void disabledReporterSendsNothing() {
        REQUIRE_NETWORK_ISOLATION();
        QFETCH(QString, dsn);
        QFETCH(bool, warns);
        EnvelopeEndpoint endpoint;
        const quint16 port = endpoint.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);
        ErrorReporter& reporter = ErrorReporter::instance();

        // Exactly one warning, and it does not repeat the DSN.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, "Error reporting is off: the configured DSN is not valid");
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        reporter.init({dsn, 0.2, QStringLiteral("1.0.0"), QStringLiteral("test")});
        QVERIFY(!reporter.isEnabled());
        QCOMPARE(reporter.captureException(QStringLiteral("E"), QStringLiteral("first"), sampleTrace()),
                 QString());

        // A later event that is sent arrives alone: the first one never left.
        reporter.init({dsnFor(port), 0.0, QStringLiteral("1.0.0"), QStringLiteral("test")});
        QSignalSpy sent(&reporter, &ErrorReporter::eventSent);
        reporter.captureException(QStringLiteral("E"), QStringLiteral("second"), sampleTrace());
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(endpoint.requests.size(), 1);
        QVERIFY(endpoint.requests.first().body.contains("\"value\":\"second\""));
    }
};

QTEST_GUILESS_MAIN(ErrorReporterTest)
#include "tst_error_reporter.moc"
