/*
 * Makes the building blocks a settings pane is laid out from: a scrolling page, boxed sections
 * holding a form, and the labels that go into them. The page comes first, since it hands back the
 * content widget that parents the controls and the column that takes the sections; rows then go
 * into the form each section returns.
 */
#include "Views/Settings/SettingsForm.h"

#include "Views/Components/ThemedLabel.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFontMetricsF>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tallowpin::SettingsForm {

QGroupBox* section(const QString& title, QFormLayout*& form, QWidget* parent)
{
    // The form pointer is overwritten with the layout the new box owns, so a caller may pass the
    // same variable for several sections, one after the other.
    auto* box = new QGroupBox(title, parent);
    form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return box;
}

QWidget* page(QWidget* owner, QVBoxLayout*& column)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    // The content follows the viewport's width, which is what makes the notes wrap. With the
    // sideways bar off, a control whose minimum width is larger would be cut at the edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return content;
}

QFont captionFont()
{
    return uiFont(11);
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* line = new ThemedLabel(text, Theme::textSecondary(), parent);
    line->setWordWrap(true);
    line->setFont(captionFont());
    return line;
}

QLabel* label(const QString& text, QWidget* parent)
{
    auto* line = new QLabel(text, parent);
    line->setTextFormat(Qt::PlainText);
    return line;
}

QLabel* statusLine(const QString& text, QWidget* parent)
{
    QLabel* line = label(text, parent);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines from the start, so the rows below stay where they are when an answer wraps.
    line->setMinimumHeight(int(std::ceil(2 * QFontMetricsF(line->font()).lineSpacing())));
    return line;
}

}   // namespace tallowpin::SettingsForm
