#pragma once

#include <QString>

#include <stdexcept>

// The server could not start listening; what() names the address, port and cause.
class ListenError : public std::runtime_error {
public:
    explicit ListenError(const QString& text) : std::runtime_error(text.toStdString()) {}
};
