#pragma once

#include <platform/usb_printer_port.h>

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// What each USB printer (by its device name) has shown of its own status reports during this run, so that a
// job is refused only on a report that printer has shown to mean something: answers to the status requests
// that were once valid, or a port status that has changed at least once (some printers report fixed or
// meaningless bits there).
class UsbStatusKnowledge {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // How long a printer that has never answered the status requests is not asked them before a job.
    static constexpr std::chrono::minutes silenceBackOff{10};

    explicit UsbStatusKnowledge(Clock clock = [] { return std::chrono::steady_clock::now(); });

    // Takes in a port status read from the printer; true once this printer's port status has changed.
    bool notePortStatus(const QString& deviceName, const UsbPortStatus& status);
    bool portStatusChanged(const QString& deviceName) const;
    // The printer answered the status requests validly, or left them unanswered.
    void noteAnswered(const QString& deviceName);
    void noteUnanswered(const QString& deviceName);
    // Whether asking the status requests before a job is worth its wait: not for a printer that has never
    // answered them and left them unanswered within the back-off.
    bool shouldAsk(const QString& deviceName) const;

private:
    struct Printer {
        std::optional<UsbPortStatus> firstPortStatus;
        bool portStatusChanged = false;
        bool answered = false;
        std::optional<std::chrono::steady_clock::time_point> silentSince;
    };

    Clock m_clock;
    QHash<QString, Printer> m_printers;
};
