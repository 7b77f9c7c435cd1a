/*
 * Gives the printing tests a hub whose printer link is faked. The constructor moves the fake
 * connector into the hub and keeps a raw pointer, so tests can script refusals and answers and
 * later read back what was recorded. The finish and failureOf helpers spin the event loop until a
 * coroutine ends, which lets plain test functions wait for asynchronous work. The executor's
 * sleeps go through the shared FakeClock, whose held waits the destructor releases before the hub
 * is torn down.
 */
#include "printing_test_environment.h"

#include <core/translations.h>
#include <fake_clock.h>

#include <QCoroTimer>
#include <QTest>

#include <variant>

namespace {

QString targetOf(const PrinterInput& input) {
    if (const auto* network = std::get_if<NetworkPrinterInput>(&input))
        return network->host;
    if (const auto* usb = std::get_if<UsbPrinterInput>(&input))
        return QStringLiteral("usb:") + usb->deviceName;
    return QStringLiteral("bluetooth:") + std::get<BluetoothPrinterInput>(input).deviceName;
}

} // namespace

QCoro::Task<bool> FakePrinterConnector::connect(PrinterInput input, PrinterType) {
    const QString target = targetOf(input);
    // Recorded before the refusal is decided, so refused attempts count as connects too.
    calls.append({QStringLiteral("connect ") + target, FakeClock::instance().now()});
    inputs.append(input);
    co_return !refusing.contains(target);
}

QCoro::Task<bool> FakePrinterConnector::send(PrinterType, QByteArray bytes) {
    calls.append({QStringLiteral("send"), FakeClock::instance().now()});
    sent.append(bytes);
    // This waits in real time on the event loop, not on the fake clock, so other coroutines get to
    // run while a send is pending.
    if (sendDelay.count() > 0)
        co_await QCoro::sleepFor(sendDelay);
    co_return true;
}

QCoro::Task<QByteArray> FakePrinterConnector::query(PrinterType, QByteArray request, qsizetype,
                                                    std::chrono::milliseconds) {
    queries.append(request);
    co_return answers.value(request);
}

QCoro::Task<bool> FakePrinterConnector::disconnect(PrinterType) {
    calls.append({QStringLiteral("disconnect"), FakeClock::instance().now()});
    // Thrown after the call was recorded, so a failing disconnect still shows up in calls.
    if (failDisconnect)
        throw AppError(QStringLiteral("link already gone"));
    co_return true;
}

QStringList FakePrinterConnector::callTexts() const {
    QStringList texts;
    for (const Call& call : calls)
        texts.append(call.text);
    return texts;
}

qsizetype FakePrinterConnector::count(const QString& text) const {
    return callTexts().count(text);
}

PrintingTestEnvironment::PrintingTestEnvironment(bool initialise, UsbPrinterDirectory* usbPrinters,
                                                 JobRecorder* recorder,
                                                 std::shared_ptr<NetworkScannerInterface> scanner) {
    auto connector = std::make_unique<FakePrinterConnector>();
    // Taken before the unique_ptr is moved into the hub; the hub owns the connector from then on.
    m_connector = connector.get();
    m_hub = std::make_unique<TestHub>(Hub::Options{
        .store = m_store,
        .clientLink = clientLinkDouble(m_webSocket),
        .scanner = scanner ? std::move(scanner) : std::make_shared<IdleNetworkScanner>(),
        .connector = std::move(connector),
        .usbPrinters = usbPrinters ? usbPrinters : &m_usbPrinters,
        .recorder = recorder,
    });
    m_hub->translations().load(QLocale(QLocale::English));
    if (initialise)
        finish(printService().initService());
    useFakeClock(executor());
}

PrintingTestEnvironment::~PrintingTestEnvironment() {
    // Nothing may still be running on the executor when it goes, nor waiting for a test that has failed.
    FakeClock::instance().releaseAll();
    if (!QTest::qWaitFor([this] { return !executor().queue().isRunning(); }, 20'000))
        qWarning("The executor was still printing when the test's environment went");
    // The hub goes while m_store and m_usbPrinters, which it points to, still exist; m_connector
    // must not be used after this.
    m_hub.reset();
}

void PrintingTestEnvironment::add(const std::shared_ptr<LocalPrinter>& printer, PrinterRole role) {
    printer->setRole(role);
    controller().addPrinter(printer);
}

bool finish(QCoro::Task<void> task, std::chrono::milliseconds limit) {
    const auto done = std::make_shared<bool>(false);
    // The lambda captures nothing: task and flag are parameters, so they live in the coroutine
    // frame and outlast this function if the limit is reached. Exceptions are swallowed, so true
    // means ended, not succeeded.
    auto run = [](QCoro::Task<void> inner, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
        }
        *flag = true;
    };
    run(std::move(task), done); // runs on by itself
    return QTest::qWaitFor([&done] { return *done; }, int(limit.count()));
}

std::optional<QString> failureOf(QCoro::Task<void> task, std::chrono::milliseconds limit) {
    const auto failure = std::make_shared<std::optional<QString>>();
    auto run = [](QCoro::Task<void> inner,
                  std::shared_ptr<std::optional<QString>> text) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (const std::exception& e) {
            *text = errorText(e);
        }
    };
    // A timeout yields a text rather than an empty optional, so it cannot pass for success.
    if (!finish(run(std::move(task), failure), limit))
        return QStringLiteral("<did not finish>");
    return *failure;
}

void useFakeClock(PrintingExecutor& executor) {
    executor.setSleepForTesting(
        [](std::chrono::milliseconds length) { return FakeClock::instance().sleep(length); });
}
