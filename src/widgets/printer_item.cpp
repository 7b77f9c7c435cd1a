#include "printer_item.h"

#include <QMetaProperty>
#include <QQmlEngine>

PrinterItem::PrinterItem(std::shared_ptr<LocalPrinter> printer, QObject* parent)
    : QObject(parent), m_printer(std::move(printer)) {
    // Owned by its list model, never by a QML engine's garbage collector.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    m_shown = readAll();
}

QString PrinterItem::typePrinter() const {
    return PrinterTypeExtension::name(m_printer->typePrinter);
}

QString PrinterItem::role() const {
    return PrinterRoleExtension::name(m_printer->role);
}

QVariantList PrinterItem::readAll() const {
    const QMetaObject& meta = staticMetaObject;
    QVariantList values;
    for (int index = meta.propertyOffset(); index < meta.propertyCount(); ++index)
        values.append(meta.property(index).read(this));
    return values;
}

bool PrinterItem::refresh() {
    const QVariantList values = readAll();
    const QMetaObject& meta = staticMetaObject;
    bool any = false;
    for (int at = 0; at < values.size(); ++at) {
        if (values.at(at) == m_shown.at(at))
            continue;
        m_shown[at] = values.at(at);
        meta.property(meta.propertyOffset() + at).notifySignal().invoke(this);
        any = true;
    }
    return any;
}
