#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One row of the job journal as the screens read it.
struct JobRecord {
    qint64 id = 0;
    QString receivedAt; // ISO 8601, local time with milliseconds
    QString type;
    QString printerId;
    QString printerName;
    std::optional<QString> clientRef;
    QString digest; // hex
    qint64 byteCount = 0;
    QByteArray bytes; // only when asked for
    bool bytesTruncated = false;
    int attempts = 0;
    QString outcome;
    QString finishedAt;
    QString detail;
    bool saved = true; // false while the row, or its latest outcome, waits for the file
};
