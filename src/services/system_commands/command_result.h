#pragma once

#include <QString>
#include <QStringList>

// What one finished command gave: its exit status and its decoded output.
struct CommandResult {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;

    // The output's lines; "\n", "\r" or "\r\n" end a line, and a final line break adds no empty line.
    QStringList outLines() const {
        QString text = standardOutput;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (text.isEmpty())
            return {};
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.split(QLatin1Char('\n'));
    }
};
