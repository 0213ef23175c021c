#pragma once

#include "Views/Components/StatusDot.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace tallowpin::SettingsForm {

// A section of a grouped form: a box with its title (none when empty) holding a form layout.
QGroupBox* section(const QString& title, QFormLayout*& form, QWidget* parent = nullptr);
// A page of sections one under the other, scrolling when taller than the window.
QWidget* page(QWidget* owner, QVBoxLayout*& column);
// A note under the controls of a section: caption size, secondary colour, wrapping.
QLabel* note(const QString& text, QWidget* parent = nullptr);
// The caption font (11 points).
QFont captionFont();
// A plain text label (outside text is never read as markup).
QLabel* label(const QString& text, QWidget* parent = nullptr);
// A status line whose text comes later and may take two lines: it wraps, and it is two lines high
// from the start.
QLabel* statusLine(const QString& text, QWidget* parent = nullptr);

}   // namespace tallowpin::SettingsForm
