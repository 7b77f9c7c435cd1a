/*
 * Lists the journal's jobs and holds one selected job with its rendered preview. Each journal
 * change or new filter leads to refresh(), which replaces the rows and finds the selected job
 * again by its id. Changes of selection go through _select(), which renders the preview and then
 * tells only the properties that differ. A reprint sends the selected record's bytes to the
 * executor, and its result comes back as another journal change.
 */
#include "recent_jobs_model.h"

#include <core/detached_task.h>
#include <core/i18n.h>
#include <core/service_locator.h>
#include <models/local_printer.h>
#include <models/paper_code.h>
#include <receipt_renderer.h>
#include <services/job_journal/job_journal.h>
#include <services/print_service/print_service.h>

#include <QBuffer>
#include <QCoroTask>
#include <QDateTime>

#include <utility>

RecentJobsModel::RecentJobsModel(QObject* parent) : QAbstractListModel(parent) {
    ServiceLocator& locator = ServiceLocator::instance();
    // A service that is not registered leaves its pointer null. The model then still works, with
    // an empty list, no reprint or the default preview width.
    if (locator.isRegistered<JobJournal>())
        m_journal = &sl<JobJournal>();
    if (locator.isRegistered<PrintService>()) {
        m_executor = &sl<PrintService>().printingExecutor;
        m_printers = &sl<PrintService>().printersController;
    }
    _connectJournal();
}

// Null is accepted for each of the three. The executor and the printers are held as plain
// pointers, so they have to outlive the model, while the journal's QPointer turns null by itself.
RecentJobsModel::RecentJobsModel(JobJournal* journal, PrintingExecutor* executor,
                                 PrintersController* printers, QObject* parent)
    : QAbstractListModel(parent), m_journal(journal), m_executor(executor), m_printers(printers) {
    _connectJournal();
}

void RecentJobsModel::_connectJournal() {
    if (m_journal)
        connect(m_journal, &JobJournal::changed, this, &RecentJobsModel::refresh);
    refresh();
}

int RecentJobsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which is one of its rows, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecentJobsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const JobRecord& job = m_rows.at(index.row());
    switch (role) {
    case JobIdRole:
        return job.id;
    case TimeRole: {
        const QDateTime received = QDateTime::fromString(job.receivedAt, Qt::ISODateWithMs);
        // The year and the milliseconds are dropped for display. A time that cannot be parsed is
        // shown as the journal stored it.
        return received.isValid() ? received.toString(QStringLiteral("dd/MM  HH:mm:ss")) : job.receivedAt;
    }
    case TypeRole:
        return job.type;
    case PrinterRole:
        return job.printerName.isEmpty() ? job.printerId : job.printerName;
    case OutcomeRole:
        return job.outcome;
    case ClientRefRole:
        return job.clientRef.value_or(QString());
    case SavedRole:
        return job.saved;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecentJobsModel::roleNames() const {
    return {{JobIdRole, "jobId"},     {TimeRole, "time"},       {TypeRole, "type"},
            {PrinterRole, "printer"}, {OutcomeRole, "outcome"}, {ClientRefRole, "clientRef"},
            {SavedRole, "saved"}};
}

void RecentJobsModel::setOutcomeFilter(const QString& outcome) {
    if (outcome == m_outcomeFilter)
        return;
    m_outcomeFilter = outcome;
    Q_EMIT outcomeFilterChanged();
    // A selected job that the new filter leaves out loses its selection here.
    refresh();
}

bool RecentJobsModel::journalAvailable() const {
    return m_journal && m_journal->isAvailable();
}

bool RecentJobsModel::canReprint() const {
    // Bytes that were cut short for storage would print only part of the receipt, so such a job
    // can be previewed but not sent again.
    return m_selected && m_executor && !m_selected->bytes.isEmpty() && !m_selected->bytesTruncated &&
           !m_selected->printerId.isEmpty();
}

void RecentJobsModel::refresh() {
    // 0 stands for no selection in the search below.
    const qint64 selectedId = m_selected ? m_selected->id : 0;
    // Read before the reset: reading writes what the journal has queued, which tells this model again.
    QList<JobRecord> rows =
        m_journal ? m_journal->recentJobs(shownJobs, m_outcomeFilter.isEmpty()
                                                         ? std::nullopt
                                                         : std::optional<QString>(m_outcomeFilter))
                  : QList<JobRecord>();
    // Taken after the read, since a refresh nested in it may already have replaced the rows and
    // told their count.
    const qsizetype previousCount = m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (m_rows.size() != previousCount)
        Q_EMIT countChanged();

    int row = -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == selectedId)
            row = int(i);
    }
    // With row 2 selected and one new job on top, the job is found at row 3 and selected there
    // with the record already held. If it is still at row 2 nothing is done, which spares
    // rendering the preview again. A job no longer listed gives -1 and clears the selection.
    if (row != m_selectedRow || row < 0)
        _select(row, row < 0 ? std::nullopt : m_selected);
}

// The record is read from the journal by id, and the preview and the reprint work from it. A row
// out of range, or a missing journal, clears the selection.
void RecentJobsModel::select(int row) {
    if (row < 0 || row >= m_rows.size() || !m_journal)
        _select(-1, std::nullopt);
    else
        _select(row, m_journal->job(m_rows[row].id));
}

void RecentJobsModel::_select(int row, std::optional<JobRecord> job) {
    // The old values are taken before anything is replaced, and the signals wait until the preview
    // is rendered, so a handler sees row, job and preview that belong together.
    const int previousRow = m_selectedRow;
    const QString previousSource = m_previewSource;
    const bool wasCutShort = m_previewCutShort;
    const bool couldReprint = canReprint();
    m_selectedRow = row;
    m_selected = std::move(job);
    _renderPreview();
    if (m_selectedRow != previousRow)
        Q_EMIT selectedRowChanged();
    if (m_previewSource != previousSource)
        Q_EMIT previewSourceChanged();
    if (m_previewCutShort != wasCutShort)
        Q_EMIT previewCutShortChanged();
    if (canReprint() != couldReprint)
        Q_EMIT canReprintChanged();
}

void RecentJobsModel::_renderPreview() {
    // Cleared first, so that no job, or a job without bytes, leaves an empty preview that does not
    // count as cut short.
    m_previewSource.clear();
    m_previewCutShort = false;
    if (m_selected && !m_selected->bytes.isEmpty()) {
        ReceiptRenderer::Options options;
        const std::shared_ptr<LocalPrinter> printer =
            m_printers ? m_printers->getPrinter(m_selected->printerId) : nullptr;
        // Only a printer found with 58 mm paper gets 384 dots. When none is found, the preview is
        // 576 dots wide.
        options.widthDots =
            printer && PaperCode::paperSize(printer->paperSize) == PaperSize::mm58 ? 384 : 576;
        options.cannotFollowText = i18n(this, QStringLiteral("preview_cannot_show_rest"));
        options.tooLongText = options.cannotFollowText;
        const ReceiptPreview preview = ReceiptRenderer::render(m_selected->bytes, options);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The image travels inside the URL as base64 PNG, so QML can show it without a file or an
        // image provider.
        preview.image.convertToFormat(QImage::Format_Grayscale8).save(&buffer, "PNG");
        m_previewSource = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        // Either the renderer stopped before the end of the job or the stored bytes were already
        // incomplete.
        m_previewCutShort = preview.ending != ReceiptPreview::Ending::complete || m_selected->bytesTruncated;
    }
}

// The check also guards the pointer and the optional used below. The digest is kept as hex text
// and handed over as raw bytes, so "0aff" becomes two bytes.
void RecentJobsModel::reprint() {
    if (!canReprint())
        return;
    // The executor reports its own failures; the journal tells the list how the reprint went.
    startDetached(m_executor->reprint(m_selected->printerId, m_selected->bytes,
                                      QByteArray::fromHex(m_selected->digest.toLatin1())));
}
