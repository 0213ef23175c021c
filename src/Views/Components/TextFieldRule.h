#pragma once

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tallowpin {

// Whether a widget takes typed text or lets its text be selected: a line edit, a text edit, a spin box
// (read-only or not), or a label whose text can be selected. The window's delete keys and the shortcut
// guard ask the same question.
inline bool takesText(const QObject* object)
{
    if (const auto* label = qobject_cast<const QLabel*>(object))
        return label->textInteractionFlags().testAnyFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                          | Qt::TextEditable);
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object)
        || qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

}   // namespace tallowpin
