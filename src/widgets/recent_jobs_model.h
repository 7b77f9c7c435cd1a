#pragma once

#include <services/job_journal/job_record.h>

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class JobJournal;
class PrintingExecutor;
class PrintersController;

// The recent jobs screen's list: the journal's newest jobs first, filtered by outcome, with the preview of
// the selected job and its reprint.
class RecentJobsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QString outcomeFilter READ outcomeFilter WRITE setOutcomeFilter NOTIFY outcomeFilterChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(QString previewSource READ previewSource NOTIFY previewSourceChanged)
    Q_PROPERTY(bool previewCutShort READ previewCutShort NOTIFY previewCutShortChanged)
    Q_PROPERTY(bool canReprint READ canReprint NOTIFY canReprintChanged)
    Q_PROPERTY(bool journalAvailable READ journalAvailable CONSTANT)
public:
    static constexpr int shownJobs = 200;

    enum Role {
        JobIdRole = Qt::UserRole + 1,
        TimeRole,
        TypeRole,
        PrinterRole,
        OutcomeRole,
        ClientRefRole,
        SavedRole, // false while the row waits for a journal file it cannot write for now
    };

    // From the registry: the hub's journal and print service.
    explicit RecentJobsModel(QObject* parent = nullptr);
    RecentJobsModel(JobJournal* journal, PrintingExecutor* executor, PrintersController* printers,
                    QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString outcomeFilter() const { return m_outcomeFilter; }
    void setOutcomeFilter(const QString& outcome);
    int selectedRow() const { return m_selectedRow; }
    QString previewSource() const { return m_previewSource; }
    bool previewCutShort() const { return m_previewCutShort; }
    bool canReprint() const;
    bool journalAvailable() const;

    // Reads the journal again; the selected job stays selected while it is listed.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void select(int row);
    // Sends the selected job's stored bytes again to its printer.
    Q_INVOKABLE void reprint();

Q_SIGNALS:
    void countChanged();
    void outcomeFilterChanged();
    void selectedRowChanged();
    void previewSourceChanged();
    void previewCutShortChanged();
    void canReprintChanged();

private:
    void _connectJournal();
    // Selects the row and its job (none for -1), renders the job's preview and tells what changed.
    void _select(int row, std::optional<JobRecord> job);
    void _renderPreview();

    QPointer<JobJournal> m_journal;
    PrintingExecutor* m_executor = nullptr;
    PrintersController* m_printers = nullptr;
    QList<JobRecord> m_rows;
    QString m_outcomeFilter;
    int m_selectedRow = -1;
    std::optional<JobRecord> m_selected;
    QString m_previewSource;
    bool m_previewCutShort = false;
};
