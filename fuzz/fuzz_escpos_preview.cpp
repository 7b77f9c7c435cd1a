// libFuzzer target: any byte stream renders to a bounded preview without crashing or hanging.
#include <receipt_renderer.h>

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Text is drawn with QPainter, which needs a GUI application; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ReceiptRenderer::Options options{.widthDots = size % 2 ? 384 : 576, .maxHeight = 4000};
    const ReceiptPreview preview = ReceiptRenderer::render(bytes, options);
    if (preview.image.width() != options.widthDots || preview.image.height() > options.maxHeight + 64)
        std::abort();
    return 0;
}
