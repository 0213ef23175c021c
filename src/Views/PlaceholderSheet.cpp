/*
 * Gives a dialog a title, a message and a Close button, and makes it window-modal; showing it is
 * left to the caller.
 */
#include "Views/PlaceholderSheet.h"

#include "Views/UiFont.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tallowpin {

// The dialog must not have a layout yet, because Qt does not replace an existing one.
void fillPlaceholderSheet(QDialog& dialog, const QString& title, const QString& message)
{
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    auto* heading = new QLabel(title);
    // Plain text shows any markup in the title literally.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(uiFont(15, QFont::DemiBold));
    auto* text = new QLabel(message);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(uiFont(13));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close carries the reject role, so a click on it arrives as rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(380);
}

} // namespace tallowpin
