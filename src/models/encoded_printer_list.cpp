#include "encoded_printer_list.h"

bool EncodedPrinterList::update(const LocalPrinterList& printers) {
    // Comparing the fields costs a fraction of writing them: the texts are shared, most compare by size.
    if (!m_text.isNull() && std::size_t(printers.size()) == m_fields.size()) {
        qsizetype same = 0;
        while (same < printers.size() && printers.at(same)->jsonFields() == m_fields[std::size_t(same)])
            ++same;
        if (same == printers.size())
            return false;
    }
    m_fields.clear();
    m_fields.reserve(std::size_t(printers.size()));
    QList<OrderedJsonObject> objects;
    objects.reserve(printers.size());
    for (const auto& printer : printers) {
        m_fields.push_back(printer->jsonFields());
        objects.append(LocalPrinter::toJson(m_fields.back()));
    }
    m_text = toCompactJsonArray(objects);
    return true;
}
