#pragma once

#include <QString>
#include <QUuid>

namespace tallowpin {

// One transient notice at the bottom of the main window. A working notice (`spinning`) shows a spinner
// in place of its symbol and stays until its owner dismisses it; a lasting notice (`lasting`) tells of
// something the user must not miss and stays until the user clicks it away.
struct Toast {
    QUuid id;         // new for every notice
    QString symbol;   // symbol name shown before the text; "progress" for a working notice
    QString text;     // one short sentence
    bool spinning = false;
    bool lasting = false;

    bool operator==(const Toast&) const = default;
};

}   // namespace tallowpin
