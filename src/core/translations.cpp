/*
 * Fills a new table before making it current, even when its load reports failure.
 */
#include "translations.h"

Translations::Translations() : m_table(std::make_shared<const I18n>(QLocale(QLocale::Spanish))) {}

std::shared_ptr<const I18n> Translations::load(const QLocale& locale) {
    auto table = std::make_shared<I18n>(locale);
    table->load();
    m_table = table;
    return m_table;
}
