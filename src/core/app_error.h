#pragma once

#include <QString>

#include <stdexcept>
#include <typeinfo>

// A failure passed between services: its text is what the caller records.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The text form of any caught exception.
inline QString errorText(const std::exception& error) {
    if (const auto* appError = dynamic_cast<const AppError*>(&error))
        return appError->text();
    return QString::fromUtf8(error.what());
}

// A readable type name of a caught exception, for error reports.
QString errorTypeName(const std::exception& error);
