/*
 * Builds the row in which a new category is named and reports typing and commit requests by
 * signal; it creates no category itself. The owner passes text and depth in through show, follows
 * the name through nameEdited and acts on commitRequested. The name therefore has to be reported
 * before the commit is asked for.
 */
#include "Views/Categories/CategoryDraftRow.h"

#include "Views/Categories/CategoryButtons.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"
#include "Views/UiFont.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace tallowpin {

CategoryDraftRow::CategoryDraftRow(QWidget* parent) : QWidget(parent)
{
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(8, 5, 8, 5);
    layout_->setSpacing(8);
    indent_ = new QWidget(this);
    indent_->setFixedWidth(0);
    layout_->addWidget(indent_);
    auto* symbol = new SymbolButton(QStringLiteral("folder.fill.badge.plus"), 12,
                                    SymbolButton::Look::tileFrame(QSizeF(28, 26)), this);
    symbol->setColor(Theme::accent());
    // The icon is only decoration here, so mouse events pass through it to the row.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout_->addWidget(symbol);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setFont(uiFont(13));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(palette);
    layout_->addWidget(field_, 1);
    add_ = new QToolButton(this);
    add_->setText(QStringLiteral("Add"));
    add_->setAutoRaise(true);
    add_->setFont(uiFont(11.5, QFont::DemiBold));
    add_->setCursor(Qt::PointingHandCursor);
    // The disabled colour needs HexArgb, because the plain name drops the alpha and would show it
    // at full strength.
    add_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; } QToolButton:disabled { color: %2; }")
                            .arg(Theme::accentText().resolve(this).name(),
                                 withOpacity(Theme::accentText().resolve(this), 0.4).name(QColor::HexArgb)));
    layout_->addWidget(add_);
    cancel_ = new SymbolButton(QStringLiteral("xmark"), 9, SymbolButton::Look::tileFrame(QSizeF(18, 18)), this);
    cancel_->setToolTip(QStringLiteral("Discard"));
    layout_->addWidget(cancel_);

    // Unlike textChanged, textEdited is not emitted by setText or clear, so text set by show does
    // not come back to the owner as an edit.
    QObject::connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        updateAdd();
        emit nameEdited(text);
    });
    QObject::connect(field_, &QLineEdit::returnPressed, this, &CategoryDraftRow::commitRequested);
    QObject::connect(add_, &QToolButton::clicked, this, &CategoryDraftRow::commitRequested);
    QObject::connect(cancel_, &SymbolButton::clicked, this, [this] {
        // Clearing emits no textEdited, so the empty name is reported by hand, and before the
        // commit; otherwise the listener would commit the name it heard last.
        field_->clear();
        emit nameEdited(QString());
        emit commitRequested();
    });
    updateAdd();
}

// Hides QWidget::show, hence the qualified call at the end. The owner may call this repeatedly
// while the row is in use.
void CategoryDraftRow::show(const QString& name, int depth)
{
    // Setting equal text again would throw the cursor to the end while someone edits in the
    // middle.
    if (field_->text() != name)
        field_->setText(name);
    field_->setPlaceholderText(depth > 0 ? QStringLiteral("New subcategory name")
                                         : QStringLiteral("New category name"));
    // Each level takes 18 pixels, so depth 2 indents by 36. At depth 0 the widget is hidden, which
    // also removes the layout's spacing of 8 next to it.
    indent_->setFixedWidth(depth * 18);
    indent_->setVisible(depth >= 1);
    updateAdd();
    QWidget::show();
}

QString CategoryDraftRow::name() const
{
    return field_->text();
}

QString CategoryDraftRow::trimmedHorizontally(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto horizontal = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // For a text of blanks only, start runs up to end, the second loop does not begin and the
    // result is empty. Blanks inside the name stay.
    while (start < end && horizontal(text[start]))
        ++start;
    while (end > start && horizontal(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

void CategoryDraftRow::updateAdd()
{
    add_->setEnabled(!trimmedHorizontally(field_->text()).isEmpty());
}

void CategoryDraftRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(withOpacity(Theme::accent().resolve(this), 0.5), 1);
    // Dash lengths count in pen widths, here 1, so this is 4 pixels drawn and 3 left out.
    pen.setDashPattern({4, 3});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Stroked inside the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}   // namespace tallowpin
