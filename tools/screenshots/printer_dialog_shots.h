#pragma once

#include <QDir>

class PrintService;
class QuickWindowAdapter;

// Screenshots of the printer lists and the printer dialogs. Each returns whether every file was written.
namespace PrinterDialogShots {

// The add printers dialog while no printer can be offered.
bool addPrintersEmpty(QuickWindowAdapter& window, const QDir& folder);
// The add printers dialog with found printers and with a row in editing mode, then the printer
// configuration dialog of a network and of a USB printer. Adds printers to the registry.
bool dialogs(QuickWindowAdapter& window, PrintService& printService, const QDir& folder);
// The add printers dialog offering USB printers beside a network one, two of them of one model; after
// dialogs(). The printers it adds are offline afterwards.
bool addPrintersUsb(QuickWindowAdapter& window, PrintService& printService, const QDir& folder);
// Both lists empty, then printers online, offline, during a discovery run and mock. Replaces the content.
bool lists(QuickWindowAdapter& window, const QDir& folder);

} // namespace PrinterDialogShots
