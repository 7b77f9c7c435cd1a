/*
 * Fills a temporary job journal with five jobs and saves a picture of the recent jobs dialog with
 * one of them selected. The jobs share one receipt, built as ESC/POS bytes: text comes from
 * EscPosGenerator, while the logo and the QR code are assembled by hand through command(). The
 * journal is filled, flushed and registered with the ServiceLocator before the panel opens. The
 * order in which jobs are added decides which row the picture selects.
 */
#include "recent_jobs_shots.h"

#include "shot_support.h"

#include <capability_profile.h>
#include <core/service_locator.h>
#include <escpos_generator.h>
#include <quick_window_adapter.h>
#include <services/job_journal/job_journal.h>
#include <widgets/dialog_stack.h>
#include <widgets/qml_module.h>
#include <widgets/recent_jobs_model.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Takes ints so that character codes, constants and computed sizes can be mixed in one list. Each
// value becomes one byte, so it must fit into 0 to 255; larger numbers have to be split by the
// caller.
QByteArray command(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values)
        bytes += char(value);
    return bytes;
}

// GS v 0: a small shop logo drawn here, one bit per dot.
QByteArray logo() {
    // The width is a multiple of 8, so a row fills whole bytes: 256 / 8 = 32 bytes, and 64 rows
    // make 2048 bytes of picture data.
    QImage image(256, 64, QImage::Format_Grayscale8);
    image.fill(255);
    {
        // The inner block destroys the painter, which ends the painting before the pixels are read
        // below.
        QPainter painter(&image);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRect(4, 4, 56, 56));
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold));
        painter.drawText(QRect(68, 0, 188, 64), Qt::AlignVCenter, QStringLiteral("Café Sol"));
    }
    const int rowBytes = image.width() / 8;
    // Width in bytes and height in dots each go out as low byte, then high byte: 32, 0 and 64, 0.
    // The high bytes are fixed at 0, so both sizes must stay below 256.
    QByteArray bytes = command({0x1D, 'v', '0', 0, rowBytes, 0, image.height(), 0});
    for (int y = 0; y < image.height(); ++y) {
        for (int byte = 0; byte < rowBytes; ++byte) {
            int bits = 0;
            // The leftmost dot goes into the highest bit, and greys darker than 128 count as
            // black. If only dots 0 and 2 are dark, the byte is 0x80 | 0x20 = 0xA0.
            for (int bit = 0; bit < 8; ++bit)
                bits |= (qGray(image.pixel(byte * 8 + bit, y)) < 128 ? 0x80 >> bit : 0);
            bytes += char(bits);
        }
    }
    return bytes;
}

QByteArray qrCode(const QByteArray& data) {
    // The length counts the three bytes 49, 80, 48 as well as the data: 31 bytes of data give 34.
    // Its high byte is sent as 0, so the data may have at most 252 bytes.
    const int length = int(data.size()) + 3;
    // The order matters: set the module size, store the data, then print what was stored.
    return command({0x1D, '(', 'k', 3, 0, 49, 67, 5}) + command({0x1D, '(', 'k', length, 0, 49, 80, 48}) +
           data + command({0x1D, '(', 'k', 3, 0, 49, 81, 48});
}

QByteArray receipt() {
    EscPosGenerator generator(PaperSize::mm80, CapabilityProfile::fromName(QStringLiteral("default")));
    generator.setGlobalCodeTable(QStringLiteral("ISO_8859-15"));
    // Centres through a raw command, because the logo bytes do not pass through the generator and
    // its alignment style.
    QByteArray bytes = command({0x1B, 'a', 1}) + logo();
    bytes += generator.text(QStringLiteral("Mesa 12"), {.align = TextAlign::center, .width = 2, .height = 2});
    bytes += generator.text(QStringLiteral("15/12/2026 13:42"), {.align = TextAlign::center});
    bytes += generator.emptyLines(1);
    bytes += generator.text(QStringLiteral("2 x Café con leche       5,00"));
    bytes += generator.text(QStringLiteral("1 x Tostada tomate       3,20"));
    bytes += generator.text(QStringLiteral("1 x Zumo naranja         2,80"));
    // The total matches the lines above, 5,00 + 3,20 + 2,80 = 11,00; change them together.
    bytes +=
        generator.text(QStringLiteral("TOTAL                   11,00"), {.bold = true, .underline = true});
    bytes += generator.emptyLines(1);
    bytes += command({0x1B, 'a', 1}) + qrCode("https://example.com/ticket/4711");
    bytes += generator.text(QStringLiteral("Gracias por su visita"), {.align = TextAlign::center});
    bytes += generator.feed(2) + generator.cut();
    return bytes;
}

// Printer id and digest are the same for every job, whatever the printer name; only type, name,
// reference and bytes vary.
JobArrival arrival(const QString& type, const QString& printer, const QString& ref, const QByteArray& bytes) {
    return JobArrival{.type = type,
                      .printerId = QStringLiteral("00:11:62:0a:1b:50"),
                      .printerName = printer,
                      .clientRef = ref,
                      .digest = QByteArray(32, '\x42'),
                      .bytes = bytes};
}

} // namespace

namespace RecentJobsShots {

bool dialog(QuickWindowAdapter& window, const QDir& folder) {
    // Declared before the journal, so it is destroyed after it and the folder outlives the journal
    // that uses it.
    QTemporaryDir dir;
    JobJournal journal(dir.path());
    if (!journal.open())
        return false;
    ServiceLocator::instance().registerSingleton<JobJournal>(journal);
    const QByteArray ticket = receipt();
    journal.jobEnded(
        journal.jobArrived(arrival(QStringLiteral("order"), QStringLiteral("Bar"), "T-4702", ticket)),
        JobOutcome::interrupted, 1);
    journal.jobEnded(
        journal.jobArrived(arrival(QStringLiteral("order"), QStringLiteral("Bar"), "T-4705", ticket)),
        JobOutcome::failed, 4);
    journal.jobEnded(journal.jobArrived(arrival(QStringLiteral("invoice"), QStringLiteral("Front counter"),
                                                "F-0193", ticket)),
                     JobOutcome::printed, 1);
    // The two kitchen jobs must stay last and in this order, because the row selected below is
    // counted from the newest job: the duplicate is row 0, this one row 1.
    journal.jobEnded(
        journal.jobArrived(arrival(QStringLiteral("order"), QStringLiteral("Kitchen"), "T-4711", ticket)),
        JobOutcome::printed, 1);
    journal.jobEnded(
        journal.jobArrived(arrival(QStringLiteral("order"), QStringLiteral("Kitchen"), "T-4711", ticket)),
        JobOutcome::duplicate, 0);
    journal.flush();

    DialogStack* dialogs = DialogStack::of(window.engine());
    dialogs->open(window.view().rootObject(), QmlModule::url(QStringLiteral("RecentJobsPanel.qml")));
    settle(800ms);
    // Null when no dialog opened or its `jobs` property holds no such model; no picture is written
    // then.
    auto* model = dialogs->top() ? dialogs->top()->property("jobs").value<RecentJobsModel*>() : nullptr;
    if (!model)
        return false;
    model->select(1); // the printed order of the kitchen
    settle(800ms);
    const bool ok = save(window, folder, QStringLiteral("recent-jobs.png"));
    dialogs->closeTop();
    settle(300ms);
    return ok;
}

} // namespace RecentJobsShots
