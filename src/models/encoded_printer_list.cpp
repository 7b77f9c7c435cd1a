#include "encoded_printer_list.h"

bool EncodedPrinterList::update(const LocalPrinterList& printers) {
    // Comparing the fields costs a fraction of writing them: each text is shared, most compare by size.
    bool same = !m_text.isNull() && std::size_t(printers.size()) == m_fields.size();
    std::vector<LocalPrinter::JsonFields> fields;
    fields.reserve(std::size_t(printers.size()));
    for (qsizetype i = 0; i < printers.size(); ++i) {
        fields.push_back(printers.at(i)->jsonFields());
        same = same && fields.back() == m_fields[std::size_t(i)];
    }
    if (same)
        return false;
    QList<OrderedJsonObject> objects;
    objects.reserve(qsizetype(fields.size()));
    for (const LocalPrinter::JsonFields& printer : fields)
        objects.append(LocalPrinter::toJson(printer));
    m_text = toCompactJsonArray(objects);
    m_fields = std::move(fields);
    return true;
}
