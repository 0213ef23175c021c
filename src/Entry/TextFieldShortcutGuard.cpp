#include "Entry/TextFieldShortcutGuard.h"

#include <QEvent>
#include <QKeyEvent>

namespace tallowpin {

namespace {

// The bindings that text fields keep against a window shortcut on the same key: typing, undoing,
// the clipboard, deleting characters and words, moving and selecting. The line-kill bindings of some
// key schemes (Ctrl+K deletes to the end of the line, Ctrl+U the whole line) are not among them: the
// window's command on such a key wins, so Ctrl+K finds from inside a note as from anywhere.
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

}   // namespace

TextFieldShortcutGuard::TextFieldShortcutGuard(QObject* parent) : QObject(parent) {}

void TextFieldShortcutGuard::setGuardedShortcuts(QList<QKeySequence> shortcuts)
{
    guarded_ = std::move(shortcuts);
}

bool TextFieldShortcutGuard::isTextEditingKey(const QKeyEvent& event)
{
    // Text fields delete the character before the cursor on Backspace, and line edits the word before
    // it on Ctrl+Backspace, in every key scheme; only some schemes list Backspace as a binding.
    const QKeyCombination combination = event.keyCombination();
    if (combination.key() == Qt::Key_Backspace
        && (combination.keyboardModifiers() == Qt::NoModifier
            || combination.keyboardModifiers() == Qt::ControlModifier))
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
    if (!guarded_.contains(sequenceOf(*key)))
        return false;
    if (isTextEditingKey(*key)) {
        // Accepting the override hands the key to the field as a normal key press.
        event->accept();
        return true;
    }
    // The field never sees the override, so it cannot claim the key for a lesser binding of its own:
    // the shortcut fires.
    event->ignore();
    return true;
}

}   // namespace tallowpin
