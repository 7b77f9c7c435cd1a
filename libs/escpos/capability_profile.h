#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What one printer model can do, read from the capability data shipped with this library
// (":/escpos/capabilities.json"): its fonts with their characters per line, and its code page table, which
// maps the number that ESC t selects to the name of an encoding ("ISO_8859-15"). "default" fits most
// printers.
class CapabilityProfile {
public:
    struct Font {
        QString name;
        int columns = 0;

        bool operator==(const Font&) const = default;
    };

    // An empty profile without fonts or code pages; real ones come from fromName() or load().
    CapabilityProfile() = default;

    // Throws EscPosError when the profile does not exist or the data cannot be read.
    static CapabilityProfile fromName(const QString& name);
    // The same as a coroutine, for callers that load profiles as part of an asynchronous start; the failure
    // is rethrown at co_await (QCoro::waitFor never returns from a task that throws: await it in a
    // coroutine).
    static QCoro::Task<CapabilityProfile> load(QString name);
    static QStringList profileNames();

    const QString& key() const { return m_key; }
    const QString& name() const { return m_name; }
    const QString& vendor() const { return m_vendor; }
    // Fonts by their ESC M number (0 is font A, 1 font B).
    const QMap<int, Font>& fonts() const { return m_fonts; }
    const QMap<int, QString>& codePages() const { return m_codePages; }
    // The lowest code page number with that encoding name, none when the profile lacks it.
    std::optional<int> codePageNumber(const QString& encoding) const;

private:
    QString m_key;
    QString m_name;
    QString m_vendor;
    QMap<int, Font> m_fonts;
    QMap<int, QString> m_codePages;
};
