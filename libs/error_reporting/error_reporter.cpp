#include "error_reporter.h"

#include <QNetworkAccessManager>

ErrorReporter::ErrorReporter(QObject* parent) : QObject(parent) {}

ErrorReporter& ErrorReporter::instance() {
    static ErrorReporter* reporter = new ErrorReporter();
    return *reporter;
}

void ErrorReporter::init(const Options& options) {
    m_options = options;
}

bool ErrorReporter::isEnabled() const {
    return !m_options.dsn.isEmpty();
}

QString ErrorReporter::captureException(const QString&, const QString&, const StackTrace&) {
    // Sending is added with the envelope writer.
    return QString();
}
