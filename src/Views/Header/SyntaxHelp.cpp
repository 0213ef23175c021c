/*
 * Builds the help card once from a fixed list and shows it on demand as a popup window. The
 * constructor lays out a title, one line per row, a divider and a footnote. popUpBelow then sizes
 * and places the card for a given button and remembers that button, because mousePressEvent needs
 * it to tell a click on the opener from a click elsewhere.
 */
#include "Views/Header/SyntaxHelp.h"

#include "Views/Components/Divider.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"
#include "Views/UiFont.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

QFont monospaced(double points)
{
    // Size and weight come from the interface font; the style hint lets Qt choose another
    // fixed-width family where DejaVu Sans Mono is not installed.
    QFont font = uiFont(points, QFont::Medium);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

}   // namespace

const QList<SyntaxHelp::Row>& SyntaxHelp::rows()
{
    static const QList<Row> list{
        {QStringLiteral("from:handle"), QStringLiteral("posts by an author")},
        {QStringLiteral("in:design"), QStringLiteral("inside a category")},
        {QStringLiteral("has:image · video · link · text"), QStringLiteral("by content type")},
        {QStringLiteral("before:2026-01-01 · after:…"), QStringLiteral("by date")},
        {QStringLiteral("lang:en"), QStringLiteral("by language")},
        {QStringLiteral("is:untagged"), QStringLiteral("without category")},
        {QStringLiteral("\"exact phrase\""), QStringLiteral("phrase match")},
    };
    return list;
}

SyntaxHelp::SyntaxHelp(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("syntaxHelp"));
    setFixedWidth(cardWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(7);
    auto* title = new ThemedLabel(uiFont(12, QFont::DemiBold), Theme::textPrimary(), 1.0, this);
    title->setText(QStringLiteral("Search syntax"));
    column->addWidget(title);
    for (const Row& row : rows()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* token = new ThemedLabel(monospaced(11), Theme::accentText(), 1.0, this);
        token->setText(row.token);
        auto* meaning = new ThemedLabel(uiFont(11), Theme::textSecondary(), 1.0, this);
        meaning->setText(row.meaning);
        meaning->setWordWrap(true);   // a long token leaves its meaning less room
        // The token keeps its natural width and the meaning takes what is left: of 290 the margins
        // leave 262, so a token 100 wide and the gap of 8 leave 154.
        line->addWidget(token, 0, Qt::AlignTop);
        line->addWidget(meaning, 1, Qt::AlignTop);
        column->addLayout(line);
    }
    column->addWidget(new Divider(this));
    auto* footnote = new ThemedLabel(uiFont(11), Theme::textSecondary(), 1.0, this);
    footnote->setObjectName(QStringLiteral("footnote"));
    footnote->setWordWrap(true);
    footnote->setText(QStringLiteral("Plain words also match text inside images (OCR), tags, summaries and links."));
    column->addWidget(footnote);
}

void SyntaxHelp::popUpBelow(QWidget* anchor)
{
    anchor_ = anchor;
    // Every line is shown in full: the card is as tall as its text needs at its fixed width.
    resize(cardWidth, layout()->totalHeightForWidth(cardWidth));
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + 6));
    at.rx() -= cardWidth / 2;
    if (QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // QRect::right() is the last column inside, hence the + 1: on a screen from 0 to 1919 the
        // card's left edge stops at 1630. The inner max keeps the upper bound from falling below
        // the lower one on a screen smaller than the card, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - cardWidth)));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - height())));
    }
    move(at);
    show();
}

void SyntaxHelp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve(this));
    painter.setPen(QPen(Theme::border().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void SyntaxHelp::mousePressEvent(QMouseEvent* event)
{
    // A click on the button that opened the card only closes it: the press is not passed on to the
    // button, which would open the card again.
    if (anchor_ && !rect().contains(event->position().toPoint())) {
        // A popup also gets presses outside itself. The button lies in another window, so it is
        // compared in screen coordinates and not in the card's own.
        const QRect button(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        if (button.contains(event->globalPosition().toPoint()))
            setAttribute(Qt::WA_NoMouseReplay);
    }
    // The base class closes the popup on an outside press, so the attribute has to be set before
    // this call.
    QFrame::mousePressEvent(event);
}

}   // namespace tallowpin
