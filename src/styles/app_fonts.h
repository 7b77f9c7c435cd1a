#pragma once

#include <QString>
#include <QStringList>

// The font families the screens name, registered from the application's resources at start-up.
class AppFonts {
public:
    static const QString plusJakartaSans;    // "Plus Jakarta Sans"
    static const QString bricolageGrotesque; // "BricolageGrotesque"
    static const QString robotoMono;         // "RobotoMono"
    static const QString materialIcons;      // "Material Icons", glyphs by ligature name

    // Loads every font file once; returns the families that could not be loaded.
    static QStringList registerAll();
};
