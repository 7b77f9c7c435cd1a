#pragma once

#include <QLocale>

#include <optional>

// The locale the application root uses, chosen among I18n::supportedLocales() for the platform's preferred
// locale: the preferred locale itself when a supported one has its language and country, else the first
// supported one with its language, else Spanish. No preferred locale gives Spanish too.
QLocale resolveLocale(const std::optional<QLocale>& preferred);

// The system's preferred locale; none when the system names no language (the "C" locale).
std::optional<QLocale> preferredSystemLocale();
