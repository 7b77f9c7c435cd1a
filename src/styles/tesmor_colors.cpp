/*
 * Supplies the palette as fixed opaque colours built from red, green and blue bytes. The functions
 * are static, so C++ code such as the form text style calls them without an instance, while QML
 * reads the same values through constant properties.
 */
#include "tesmor_colors.h"

QColor TesmorColors::ink() {
    return QColor(0x0B, 0x05, 0x1D);
}

QColor TesmorColors::muted() {
    return QColor(0x9E, 0x9E, 0x9E);
}

QColor TesmorColors::line() {
    return QColor(0xE0, 0xE0, 0xE0);
}

QColor TesmorColors::accent() {
    return QColor(0x82, 0x37, 0xED);
}

QColor TesmorColors::success() {
    return QColor(0x4C, 0xAF, 0x50);
}

QColor TesmorColors::warning() {
    return QColor(0xFF, 0x98, 0x00);
}

QColor TesmorColors::danger() {
    return QColor(0xF4, 0x43, 0x36);
}

QColor TesmorColors::panel() {
    return QColor(0xFA, 0xFA, 0xFA);
}

// Slightly darker than panel(), 0xF5 against 0xFA, so the tint still shows on a panel.
QColor TesmorColors::hover() {
    return QColor(0xF5, 0xF5, 0xF5);
}

QColor TesmorColors::subtle() {
    return QColor(0xEE, 0xEE, 0xEE);
}

// Not interchangeable with ink(): red is 0x1B instead of 0x0B and blue 0x06 instead of 0x1D.
QColor TesmorColors::formInk() {
    return QColor(0x1B, 0x05, 0x06);
}

QColor TesmorColors::faint() {
    return QColor(0xBD, 0xBD, 0xBD);
}

QColor TesmorColors::detail() {
    return QColor(0x75, 0x75, 0x75);
}

QColor TesmorColors::logText() {
    return QColor(0x42, 0x42, 0x42);
}

QColor TesmorColors::textSelection() {
    return QColor(0xD1, 0xB3, 0xFA);
}

QColor TesmorColors::selectedRow() {
    return QColor(0xED, 0xE7, 0xF6);
}

QColor TesmorColors::successTint() {
    return QColor(0xE8, 0xF5, 0xE9);
}

QColor TesmorColors::dangerTint() {
    return QColor(0xFF, 0xEB, 0xEE);
}

QColor TesmorColors::removal() {
    return QColor(0xEB, 0x61, 0x7B);
}

QColor TesmorColors::pending() {
    return QColor(0x21, 0x96, 0xF3);
}

QColor TesmorColors::interrupted() {
    return QColor(0x7E, 0x57, 0xC2);
}

QColor TesmorColors::console() {
    return QColor(0x1E, 0x1E, 0x1E);
}

QColor TesmorColors::consoleText() {
    return QColor(0x00, 0xFF, 0x00);
}
