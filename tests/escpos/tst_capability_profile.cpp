#include "capability_profile.h"
#include "escpos_error.h"

#include <QCoroTask>
#include <QTest>

#include <functional>

namespace {

// The text of the EscPosError that `call` throws; fails the test when it throws none.
QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EscPosError& error) {
        return error.text();
    }
    return {};
}

// The failure as an awaiting coroutine sees it. (QCoro::waitFor itself never returns when the awaited task
// throws, so the task is awaited inside a coroutine that catches.)
QCoro::Task<QString> loadError(QString name) {
    try {
        co_await CapabilityProfile::load(name);
    } catch (const EscPosError& error) {
        co_return error.text();
    }
    co_return QString();
}

} // namespace

class TestCapabilityProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The data is a resource of the static library: this also proves it is linked and registered.
    void defaultProfileFromResource() {
        const CapabilityProfile profile = CapabilityProfile::fromName(QStringLiteral("default"));
        QCOMPARE(profile.key(), QStringLiteral("default"));
        QCOMPARE(profile.codePageNumber(QStringLiteral("ISO_8859-15")).value_or(-1), 40);
        QCOMPARE(profile.codePageNumber(QStringLiteral("CP437")).value_or(-1), 0);
        QCOMPARE(profile.codePageNumber(QStringLiteral("Unknown")).value_or(-1), 6); // the lowest of several
        QCOMPARE(profile.codePageNumber(QStringLiteral("UTF-8")).value_or(-1), -1);
        QCOMPARE(profile.fonts().value(0), (CapabilityProfile::Font{QStringLiteral("Font A"), 42}));
        QCOMPARE(profile.fonts().value(1), (CapabilityProfile::Font{QStringLiteral("Font B"), 56}));
        QVERIFY(CapabilityProfile::profileNames().contains(QStringLiteral("default")));
    }

    void loadAwaitsTheSameProfile() {
        const CapabilityProfile profile = QCoro::waitFor(CapabilityProfile::load(QStringLiteral("simple")));
        QCOMPARE(profile.codePages(), (QMap<int, QString>{{0, QStringLiteral("CP437")}}));
        QCOMPARE(profile.codePageNumber(QStringLiteral("ISO_8859-15")).value_or(-1), -1);
    }

    void unknownProfileFails_data() {
        QTest::addColumn<bool>("viaCoroutine");
        QTest::newRow("fromName") << false;
        QTest::newRow("load") << true;
    }

    void unknownProfileFails() {
        QFETCH(bool, viaCoroutine);
        const QString name = QStringLiteral("no-such-printer");
        const QString error = viaCoroutine ? QCoro::waitFor(loadError(name))
                                           : errorOf([&] { CapabilityProfile::fromName(name); });
        QCOMPARE(error, QStringLiteral("Unknown printer capability profile \"no-such-printer\""));
    }
};

QTEST_GUILESS_MAIN(TestCapabilityProfile)
#include "tst_capability_profile.moc"
