#pragma once

#include <QString>

#include <stdexcept>

// A failure of the ESC/POS library: an unknown profile or code table, a character that cannot be printed,
// a size out of range. what() holds the text in UTF-8.
class EscPosError : public std::runtime_error {
public:
    explicit EscPosError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};
