#pragma once

#include <QString>

class QDialog;

namespace tallowpin {

// Fills a sheet whose real content is not there yet: its title, a sentence saying so, and a Close
// button that rejects the dialog.
void fillPlaceholderSheet(QDialog& dialog, const QString& title, const QString& message);

} // namespace tallowpin
