#pragma once

#include "local_printer.h"

#include <QByteArray>

#include <vector>

// A printer list's compact JSON text (as LocalPrinter::encode writes it), kept between requests: it is
// written again only when the list holds other printers or one of them has other JSON fields. Every
// answer and broadcast of an unchanged list shares the same bytes.
class EncodedPrinterList {
public:
    // Brings the text up to date with `printers`; true when it changed.
    bool update(const LocalPrinterList& printers);
    const QByteArray& text() const { return m_text; }

private:
    std::vector<LocalPrinter::JsonFields> m_fields;
    QByteArray m_text;
};
