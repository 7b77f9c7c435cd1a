#pragma once

#include "i18n.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The texts of the locale the application root chose, for the services' log lines and for the screens. The
// root owns one; what logs or shows a text keeps this object, not a table, so that it follows a later load.
// Before any load the table is an empty Spanish one: every text is empty.
class Translations {
public:
    Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // The current table; a later load replaces it, leaving this one as it is.
    std::shared_ptr<const I18n> table() const { return m_table; }

    QString get(const QString& key, const std::optional<QString>& argument = std::nullopt) const {
        return m_table->get(key, argument);
    }
    QString getMulti(const QString& key, const QStringList& arguments) const {
        return m_table->getMulti(key, arguments);
    }

    // Reads the locale's texts and makes them the current table, which a file that cannot be read leaves
    // empty (I18n::load reports it).
    std::shared_ptr<const I18n> load(const QLocale& locale);

private:
    std::shared_ptr<const I18n> m_table;
};
