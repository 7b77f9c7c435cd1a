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

QColor TesmorColors::hover() {
    return QColor(0xF5, 0xF5, 0xF5);
}

QColor TesmorColors::subtle() {
    return QColor(0xEE, 0xEE, 0xEE);
}
