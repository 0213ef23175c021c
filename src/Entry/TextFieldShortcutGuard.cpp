#include "Entry/TextFieldShortcutGuard.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tallowpin {

namespace {

// The bindings that line and text edits act on.
constexpr QKeySequence::StandardKey editingKeys[] = {
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Cut,
    QKeySequence::Copy,
    QKeySequence::Paste,
    QKeySequence::SelectAll,
    QKeySequence::Deselect,
    QKeySequence::Delete,
    QKeySequence::Backspace,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::DeleteEndOfLine,
    QKeySequence::DeleteCompleteLine,
    QKeySequence::MoveToNextChar,
    QKeySequence::MoveToPreviousChar,
    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,
    QKeySequence::MoveToStartOfLine,
    QKeySequence::MoveToEndOfLine,
    QKeySequence::MoveToStartOfBlock,
    QKeySequence::MoveToEndOfBlock,
    QKeySequence::MoveToStartOfDocument,
    QKeySequence::MoveToEndOfDocument,
    QKeySequence::SelectNextChar,
    QKeySequence::SelectPreviousChar,
    QKeySequence::SelectNextWord,
    QKeySequence::SelectPreviousWord,
    QKeySequence::SelectStartOfLine,
    QKeySequence::SelectEndOfLine,
    QKeySequence::SelectStartOfDocument,
    QKeySequence::SelectEndOfDocument,
};

QKeySequence sequenceOf(const QKeyEvent& event)
{
    return QKeySequence(event.keyCombination());
}

} // namespace

TextFieldShortcutGuard::TextFieldShortcutGuard(QObject* parent) : QObject(parent) {}

void TextFieldShortcutGuard::setGuardedShortcuts(QList<QKeySequence> shortcuts)
{
    guarded_ = std::move(shortcuts);
}

bool TextFieldShortcutGuard::isTextField(const QObject* object)
{
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object)
           || qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

bool TextFieldShortcutGuard::isTextEditingKey(const QKeyEvent& event)
{
    // Text fields delete the character before the cursor on Backspace, and line edits the word before
    // it on Ctrl+Backspace, in every key scheme; only some schemes list Backspace as a binding.
    const QKeyCombination combination = event.keyCombination();
    if (combination.key() == Qt::Key_Backspace
        && (combination.keyboardModifiers() == Qt::NoModifier || combination.keyboardModifiers() == Qt::ControlModifier))
        return true;
    for (QKeySequence::StandardKey key : editingKeys) {
        if (event.matches(key))
            return true;
    }
    return false;
}

bool TextFieldShortcutGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride || !isTextField(watched))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!guarded_.contains(sequenceOf(*key)) || !isTextEditingKey(*key))
        return false;
    // Accepting the override hands the key to the field as a normal key press.
    event->accept();
    return true;
}

} // namespace tallowpin
