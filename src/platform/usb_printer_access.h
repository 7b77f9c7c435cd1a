#pragma once

// What decides whether this session may open a USB printer's device node, as far as the system tells;
// asked when opening was refused, so that the event log names the fix that applies.
struct UsbPrinterAccess {
    // The package's udev rule, which gives the user at the seat access to printers' nodes.
    enum class Rule { unknown, installed, missing };
    // Whether this session is the active one at the machine's own seat, the only one the rule serves.
    enum class Session { unknown, activeLocal, elsewhere };

    Rule rule = Rule::unknown;
    Session session = Session::unknown;

    bool operator==(const UsbPrinterAccess&) const = default;
};
