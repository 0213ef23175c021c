#pragma once

#include "Views/Components/TextFieldRule.h"

#include <QAbstractSpinBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPlainTextEdit>
#include <QTextEdit>

class QKeyEvent;

namespace tallowpin {

// Keeps the editing keys of text fields away from window-wide shortcuts. Qt offers every key press to
// the shortcuts first, and a text field claims only some of its own keys (Ctrl+Backspace, which
// deletes a word, is not among them), so a menu command on such a key would fire while the user edits.
// Installed on the application, the guard claims a key for the focused text field when the key is one
// of the guarded shortcuts and the field uses it for editing; the field then handles it as a normal key.
// A guarded shortcut the field would take only for a line-kill binding goes to its command instead.
class TextFieldShortcutGuard : public QObject {
    Q_OBJECT
public:
    explicit TextFieldShortcutGuard(QObject* parent = nullptr);

    // The shortcuts to guard (the application's menu shortcuts).
    void setGuardedShortcuts(QList<QKeySequence> shortcuts);
    const QList<QKeySequence>& guardedShortcuts() const { return guarded_; }

    // Whether a widget takes typed text or lets its text be selected (see takesText).
    static bool isTextField(const QObject* object) { return takesText(object); }
    // Whether a text field uses this key press for editing (its standard editing bindings, and the
    // Backspace and word deletion that text fields handle without a binding in some key schemes).
    static bool isTextEditingKey(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QKeySequence> guarded_;
};

}   // namespace tallowpin
