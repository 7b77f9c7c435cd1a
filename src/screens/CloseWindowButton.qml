import QtQuick

// The title strip's close control; it draws nothing.
Item {}
