/*
 * Keeps one line edit and the state's search text in step, and paints the rounded frame around it.
 * Typing goes out through textEdited to the state; the state's searchTextChanged comes back to
 * showStateText, which fills the field and shows or hides the clear button. Clearing only sets the
 * state and lets that return path do the rest. Focus changes of the inner field repaint the outer
 * frame, and the text colours are worked out again on palette changes and on each paint.
 */
#include "Views/Header/SearchField.h"

#include "App/AppState.h"
#include "Views/Components/Painting.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Header/SyntaxHelp.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace tallowpin {

namespace {

constexpr double badgePoints = 10.5;
constexpr double badgePadH = 5, badgePadV = 2;

// The label of the focusing shortcut on a small rounded plate.
class ShortcutBadge : public PaintedWidget {
public:
    explicit ShortcutBadge(QWidget* parent) : PaintedWidget(parent)
    {
        setObjectName(QStringLiteral("shortcutBadge"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return SearchField::shortcutText(); }
    QSize sizeHint() const override
    {
        // The font must be the one paintEvent uses, or the text might not fit its plate. A label
        // 36 wide asks for 46 with 5 on each side, before pixelSize turns it into whole pixels.
        const QFontMetricsF metrics(uiFont(badgePoints, QFont::Medium));
        return pixelSize({metrics.horizontalAdvance(text()) + 2 * badgePadH, metrics.height() + 2 * badgePadV});
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::pillTrack().resolve(this));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        painter.setFont(uiFont(badgePoints, QFont::Medium));
        painter.setPen(withOpacity(Theme::textSecondary().resolve(this), 0.7));
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

constexpr double frameRadius = 9;
constexpr int idealWidth = 380;

}   // namespace

QString SearchField::shortcutText()
{
    // Only names the keys; the focusing itself comes in through the state's
    // searchFocusRequestChanged.
    return QKeySequence(Qt::CTRL | Qt::Key_K).toString(QKeySequence::NativeText);
}

SearchField::SearchField(AppState& state, QWidget* parent) : PaintedWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("searchField"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMaximumWidth(idealWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(7);

    auto* magnifier = new SymbolButton(QStringLiteral("magnifyingglass"), 12, QSize(15, 15), this);
    magnifier->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(magnifier);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("searchText"));
    edit_->setFrame(false);
    edit_->setFont(uiFont(12.5));
    edit_->setPlaceholderText(QStringLiteral("Search — try from:user has:image \"exact phrase\""));
    edit_->setTextMargins(0, 0, 0, 0);
    // The frame is painted by this widget but the focus belongs to the inner field, so its events
    // are watched from here.
    edit_->installEventFilter(this);
    applyTextColors();
    row->addWidget(edit_, 1);

    clear_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), 11, QSize(14, 14), this);
    clear_->setObjectName(QStringLiteral("clearSearch"));
    row->addWidget(clear_);

    help_ = new SymbolButton(QStringLiteral("questionmark.circle"), 11, QSize(14, 14), this);
    help_->setObjectName(QStringLiteral("syntaxHelpButton"));
    help_->setColor(Theme::textSecondary(), 0.7);
    row->addWidget(help_);

    row->addWidget(new ShortcutBadge(this));

    // The card is this field's child for ownership only; as a popup it has its own window and
    // takes no place in the row.
    syntaxHelp_ = new SyntaxHelp(this);

    edit_->setText(state_.searchText());
    clear_->setVisible(!state_.searchText().isEmpty());

    // textEdited fires for the user's edits but not for setText, so text written by showStateText
    // is not sent back to the state.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.setSearchText(text); });
    connect(&state_, &AppState::searchTextChanged, this, &SearchField::showStateText);
    connect(clear_, &QAbstractButton::clicked, this, [this] { state_.setSearchText(QString()); });
    connect(help_, &QAbstractButton::clicked, this, &SearchField::toggleSyntaxHelp);
    connect(&state_, &AppState::searchFocusRequestChanged, this, [this] { edit_->setFocus(Qt::ShortcutFocusReason); });
}

bool SearchField::isSearchFocused() const
{
    return edit_->hasFocus();
}

bool SearchField::isSyntaxHelpShown() const
{
    return syntaxHelp_->isVisible();
}

void SearchField::showStateText()
{
    const QString& text = state_.searchText();
    // setText moves the cursor to the end and drops the undo history. Skipping it while both texts
    // are equal lets the user insert a letter in the middle of a word without losing the place.
    if (edit_->text() != text)
        edit_->setText(text);
    clear_->setVisible(!text.isEmpty());
}

void SearchField::toggleSyntaxHelp()
{
    if (syntaxHelp_->isVisible())
        syntaxHelp_->hide();
    else
        syntaxHelp_->popUpBelow(help_);
}

void SearchField::applyTextColors()
{
    QPalette p = edit_->palette();
    // Transparent, so that the card colour painted by the frame shows behind the text.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, Theme::textPrimary().resolve(this));
    p.setColor(QPalette::PlaceholderText, Theme::textSecondary().resolve(this));
    p.setColor(QPalette::Highlight, withOpacity(Theme::accent().resolve(this), 0.35));
    p.setColor(QPalette::HighlightedText, Theme::textPrimary().resolve(this));
    edit_->setPalette(p);
    // The typed text's colour also as a style rule: the window's palette passes through several hands
    // on its way to the field (the application's, the window's, the header's), and a rule holds
    // whichever came last.
    const QColor ink = Theme::textPrimary().resolve(this);
    const QString rule = QStringLiteral("QLineEdit { color: rgb(%1, %2, %3); background: transparent; border: none; }")
                             .arg(ink.red())
                             .arg(ink.green())
                             .arg(ink.blue());
    // Setting a style sheet restyles the field and may ask for another paint. As this method also
    // runs from paintEvent, setting an unchanged rule could repeat that without end.
    if (edit_->styleSheet() != rule)
        edit_->setStyleSheet(rule);
}

QSize SearchField::sizeHint() const
{
    return QSize(idealWidth, layout()->sizeHint().height());
}

// Layouts may squeeze the field from its ideal 380 down to 160, but its height stays that of the
// row inside it.
QSize SearchField::minimumSizeHint() const
{
    return QSize(160, layout()->sizeHint().height());
}

void SearchField::paintEvent(QPaintEvent*)
{
    // The typed text takes the appearance the field is drawn in, whichever way the palette reached it
    // (a start in dark switches the palette after the window is built).
    applyTextColors();   // sets nothing when the colours are already the appearance's
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::card().resolve(this));
    painter.drawRoundedRect(frame, frameRadius, frameRadius);
    const QColor edge =
        isSearchFocused() ? withOpacity(Theme::accent().resolve(this), 0.6) : Theme::controlEdge().resolve(this);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen straddles its path, so the path is moved in by half a pixel to keep the line
    // inside the widget: at a width of 200 it runs from 0.5 to 199.5. The radius shrinks alike,
    // from 9 to 8.5, to stay parallel to the filled corner.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), frameRadius - 0.5, frameRadius - 0.5);
}

// The event is only observed: the base class's answer is passed on, so the text field still
// handles its own focus.
bool SearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return PaintedWidget::eventFilter(watched, event);
}

void SearchField::changeEvent(QEvent* event)
{
    // The application's palette reaches a child widget as either event, depending on the way it came.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        applyTextColors();
    PaintedWidget::changeEvent(event);
}

}   // namespace tallowpin
