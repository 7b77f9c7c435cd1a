#pragma once

#include <QMetaEnum>
#include <QString>

#include <optional>

// For enums declared with Q_ENUM or Q_ENUM_NS whose value names are their stored and wire names.

// Found once: for an enum of a namespace, QMetaEnum::fromType searches its enumerators by name each time.
template <typename Enum> const QMetaEnum& metaEnum() {
    static const QMetaEnum meta = QMetaEnum::fromType<Enum>();
    return meta;
}

template <typename Enum> QString enumName(Enum value) {
    return QString::fromLatin1(metaEnum<Enum>().valueToKey(int(value)));
}

// The value whose name equals `name` exactly; none for any other text.
template <typename Enum> std::optional<Enum> enumFromName(const QString& name) {
    // Compared key by key: QMetaEnum::keyToValue would also take scoped forms such as "Enum::value".
    const QMetaEnum& meta = metaEnum<Enum>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        if (name == QLatin1String(meta.key(i)))
            return Enum(meta.value(i));
    }
    return std::nullopt;
}
