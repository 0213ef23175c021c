/*
 * Builds the floating selection bar, which draws its two capsules itself and hands the work to
 * AppState. The constructor builds the widgets once and connects the buttons; afterwards the count
 * label follows the selectedIdsChanged signal. Reprocess, Download, Delete and the clear button
 * act directly on a click, while Category and Board refill a menu from the current state and pop
 * it up above their button. The handlers pass no list of posts, since the called actions work on
 * the selection held in AppState. The bar keeps a reference to that state, which must outlive it.
 */
#include "Views/Library/BulkActionBar.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "App/PostActions.h"
#include "Views/Components/CategoryPickerMenuItems.h"
#include "Views/Components/Divider.h"
#include "Views/Components/Painting.h"
#include "Views/Components/PaintedWidget.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SymbolButton.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"
#include "Views/Components/ViewText.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tallowpin {

namespace {

const QColor white(255, 255, 255);

QColor whiteAt(double opacity)
{
    return withOpacity(white, opacity);
}

QColor blackAt(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

// The shortcut hints on a dark capsule.
class HintsCapsule : public PaintedWidget {
public:
    // Measuring and painting both use these distances, so a change here moves the drawing and the
    // reserved size together.
    static constexpr double padH = 12, padV = 5, spacing = 12, keyGap = 4, keyPadH = 5, keyPadV = 2;

    // The hints are read once here and kept, so measuring and painting go through the same list.
    explicit HintsCapsule(QWidget* parent) : PaintedWidget(parent), hints_(BulkActionBar::shortcutHints())
    {
        setObjectName(QStringLiteral("shortcutHints"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        double width = 2 * padH;
        // The spacing goes between hints only: five hints add four gaps, 4 * 12 = 48, besides the
        // 12 of padding at each end.
        for (qsizetype i = 0; i < hints_.size(); ++i)
            width += hintWidth(hints_[i]) + (i > 0 ? spacing : 0);
        return pixelSize({width, lineHeight() + 2 * padV});
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Walks x from left to right by the same amounts that hintWidth() adds up. A change to one has
    // to be made in the other, or the last hint runs past the capsule or leaves a gap.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        Paint::paintCapsule(painter, QRectF(rect()), blackAt(0.75));
        const QFontMetricsF keys(keyFont()), meanings(meaningFont());
        double x = padH;
        const double line = lineHeight();
        // Centres the text line in the actual height; with a line of 17 in a height of 27, top is
        // 5.
        const double top = (height() - line) / 2;
        for (const BulkActionBar::Hint& hint : hints_) {
            const double keyW = std::ceil(keys.horizontalAdvance(hint.key)) + 2 * keyPadH;
            const double keyH = keys.height() + 2 * keyPadV;
            // The line height is at least the plate's height, so this offset is never negative; it
            // is zero when the plate is the taller of the two.
            const QRectF plate(x, top + (line - keyH) / 2, keyW, keyH);
            // The pen has to be reset for each hint: the previous one left its text colour set,
            // which would outline this plate.
            painter.setPen(Qt::NoPen);
            painter.setBrush(whiteAt(0.16));
            painter.drawRoundedRect(plate, 4, 4);
            painter.setFont(keyFont());
            painter.setPen(whiteAt(0.9));
            painter.drawText(plate, Qt::AlignCenter | Qt::TextSingleLine, hint.key);
            x += keyW + keyGap;
            const double meaningW = std::ceil(meanings.horizontalAdvance(hint.meaning));
            painter.setFont(meaningFont());
            painter.setPen(whiteAt(0.55));
            // One pixel more than the measured width gives the text some slack; x still advances
            // by the measured width alone.
            painter.drawText(QRectF(x, top, meaningW + 1, line), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             hint.meaning);
            x += meaningW + spacing;
        }
    }

private:
    static QFont keyFont() { return uiFont(9.5, QFont::DemiBold); }
    static QFont meaningFont() { return uiFont(10); }
    // The taller of the key plate and the meaning's text, so that either fits whichever font has
    // the greater height.
    static double lineHeight()
    {
        return std::max(QFontMetricsF(keyFont()).height() + 2 * keyPadV, QFontMetricsF(meaningFont()).height());
    }
    // Each text is rounded up separately, as in paintEvent(). Rounding only the sum could come out
    // narrower than what is drawn.
    static double hintWidth(const BulkActionBar::Hint& hint)
    {
        return std::ceil(QFontMetricsF(keyFont()).horizontalAdvance(hint.key)) + 2 * keyPadH + keyGap
            + std::ceil(QFontMetricsF(meaningFont()).horizontalAdvance(hint.meaning));
    }

    QList<BulkActionBar::Hint> hints_;
};

// The dark capsule behind the count and the actions.
class ActionCapsule : public QWidget {
public:
    explicit ActionCapsule(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("actionCapsule"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Paint::paintCapsule(painter, QRectF(rect()), blackAt(0.88));
    }
};

// A symbol and a title in one colour over the bar; the capsule around them is the hit area.
PrimaryButton* barButton(const char* name, const QString& symbol, const QString& title, const QColor& color,
                         QWidget* parent)
{
    auto* button = new PrimaryButton(symbol, title, PrimaryButton::Look::overBar(color), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// A short white rule between groups of actions.
Divider* barDivider(QWidget* parent)
{
    // Starts from the vertical pane look and replaces its colour, opacity, length and margin; the
    // look's other settings stay as they are.
    Divider::Look look = Divider::Look::pane(Qt::Vertical);
    look.color = white;
    look.opacity = 0.18;
    look.length = 16;
    look.margin = 5;
    return new Divider(look, parent);
}

// Room around the action capsule for its shadow (radius 14, 5 down).
constexpr int shadowSide = 16, shadowBelow = 20;

}   // namespace

// These are texts for display only, and no shortcut is bound here. The key combinations go through
// QKeySequence for the platform's own spelling, while the mouse gestures are plain words.
QList<BulkActionBar::Hint> BulkActionBar::shortcutHints()
{
    const auto native = [](QKeyCombination keys) { return QKeySequence(keys).toString(QKeySequence::NativeText); };
    return {
        {QStringLiteral("Click"), QStringLiteral("add / remove")},
        {QStringLiteral("Shift+Click"), QStringLiteral("range")},
        {native(Qt::CTRL | Qt::SHIFT | Qt::Key_A), QStringLiteral("select all")},
        {native(Qt::CTRL | Qt::Key_Backspace), QStringLiteral("delete")},
        {native(QKeyCombination(Qt::Key_Escape)), QStringLiteral("exit")},
    };
}

QString BulkActionBar::countText(qint64 count)
{
    // asprintf ignores the locale, so 1200 reads "1200 selected" without a group separator.
    return QString::asprintf("%lld selected", static_cast<long long>(count));
}

BulkActionBar::BulkActionBar(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("bulkActionBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* root = new QVBoxLayout(this);
    // The side and bottom margins hold the shadow that paintEvent() draws: 14 of radius plus 5 of
    // offset is 19, within the 20 below, and 14 is within the 16 at each side. Above, the shadow
    // falls towards the hints, so there is no top margin.
    root->setContentsMargins(shadowSide, 0, shadowSide, shadowBelow);
    root->setSpacing(7);
    // Keeps the bar at its layout's size hint, so it resizes by itself when the count's text gets
    // wider, as from "9 selected" to "10 selected".
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->addWidget(new HintsCapsule(this), 0, Qt::AlignHCenter);

    capsule_ = new ActionCapsule(this);
    auto* row = new QHBoxLayout(capsule_);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(4);

    count_ = new QLabel(capsule_);
    count_->setObjectName(QStringLiteral("selectionCount"));
    count_->setTextFormat(Qt::PlainText);
    count_->setFont(uiFont(12, QFont::DemiBold));
    // White is set through the label's own palette, so the count does not take the theme's text
    // colour, which could be dark on the black capsule.
    QPalette ink = count_->palette();
    ink.setColor(QPalette::WindowText, white);
    count_->setPalette(ink);
    count_->setContentsMargins(0, 0, 6, 0);
    row->addWidget(count_);
    row->addWidget(barDivider(capsule_));

    auto* category = barButton("categoryButton", QStringLiteral("folder"), QStringLiteral("Category"), white, capsule_);
    auto* board =
        barButton("boardButton", QStringLiteral("rectangle.3.group"), QStringLiteral("Board"), white, capsule_);
    auto* reprocess =
        barButton("reprocessButton", QStringLiteral("sparkles"), QStringLiteral("Reprocess"), white, capsule_);
    auto* download = barButton("downloadButton", QStringLiteral("square.and.arrow.down"), QStringLiteral("Download"),
                               white, capsule_);
    auto* remove = barButton("deleteButton", QStringLiteral("trash"), QStringLiteral("Delete"),
                             QColor(Theme::deleteRed), capsule_);
    auto* clear = new SymbolButton(QStringLiteral("xmark"), 10, QSize(22, 22), capsule_);
    clear->setObjectName(QStringLiteral("clearSelection"));
    clear->setFixedColor(whiteAt(0.7));
    clear->setRoundHitArea(true);
    clear->setToolTip(QStringLiteral("Clear selection (Esc)"));
    // These two buttons are kept as members because their menus are placed from them when opened.
    categoryButton_ = category;
    boardButton_ = board;

    row->addWidget(category);
    row->addWidget(board);
    row->addWidget(reprocess);
    row->addWidget(download);
    row->addWidget(barDivider(capsule_));
    row->addWidget(remove);
    row->addWidget(barDivider(capsule_));
    row->addWidget(clear);
    root->addWidget(capsule_, 0, Qt::AlignHCenter);

    // Both menus are made once, owned by the bar, and stay empty until their button is clicked.
    categoryMenu_ = new QMenu(this);
    categoryMenu_->setObjectName(QStringLiteral("categoryMenu"));
    boardMenu_ = new QMenu(this);
    boardMenu_->setObjectName(QStringLiteral("boardMenu"));

    connect(category, &QAbstractButton::clicked, this, &BulkActionBar::openCategoryMenu);
    connect(board, &QAbstractButton::clicked, this, &BulkActionBar::openBoardMenu);
    connect(reprocess, &QAbstractButton::clicked, this, [this] { state_.posts().reprocessSelected(); });
    connect(download, &QAbstractButton::clicked, this, [this] { state_.posts().downloadSelectedMedia(); });
    connect(remove, &QAbstractButton::clicked, this, [this] { state_.posts().deleteSelected(); });
    connect(clear, &QAbstractButton::clicked, this, [this] {
        // The focused post stays focused; only the selection and its range anchor go.
        state_.setSelectedIds({});
        state_.setSelectionAnchorId(std::nullopt);
    });

    // The signal reports changes only, so the label is filled once here for the selection that
    // already exists.
    showCount();
    connect(&state_, &AppState::selectedIdsChanged, this, &BulkActionBar::showCount);
}

void BulkActionBar::showCount()
{
    count_->setText(countText(state_.selectedIds().size()));
}

void BulkActionBar::openCategoryMenu()
{
    // Clearing deletes the actions the menu owns, along with their connections, so entries do not
    // pile up from one opening to the next.
    categoryMenu_->clear();
    // The callback holds the state's address, not the bar's. It runs later, when an entry is
    // chosen, and acts on the selection as it is then.
    AppState* target = &state_;
    CategoryPickerMenuItems::fill(*categoryMenu_, state_, std::nullopt, [target](const std::optional<QString>& id) {
        target->posts().setCategoryForSelected(id);
    });
    popUpAbove(categoryMenu_, categoryButton_);
}

void BulkActionBar::openBoardMenu()
{
    boardMenu_->clear();
    AppState* target = &state_;
    // The default name is worked out when the entry is triggered, not when the menu opens.
    connect(boardMenu_->addAction(QStringLiteral("New Board from Selection")), &QAction::triggered, boardMenu_,
            [target] { target->categoriesAndBoards().createBoardFromSelection(defaultBoardName()); });
    // Without boards the menu holds just the entry for a new one, with no separator trailing after
    // it.
    if (!state_.boards().isEmpty()) {
        boardMenu_->addSeparator();
        for (const Board& board : state_.boards()) {
            // A menu title treats "&" as the mark of a shortcut letter, so a board's name is not
            // passed in raw.
            QAction* item = boardMenu_->addAction(escapedMenuTitle(board.name));
            item->setData(board.id);
            // The id is copied for the handler, since the loop's reference to the board must not
            // be used once the menu is open and the board list may have changed.
            const QString id = board.id;
            connect(item, &QAction::triggered, boardMenu_,
                    [target, id] { target->categoriesAndBoards().addSelectionToBoard(id); });
        }
    }
    popUpAbove(boardMenu_, boardButton_);
}

// The menu has to be filled before this call, because its size hint decides where it goes. popup()
// returns at once, and the chosen entry arrives later through its action.
void BulkActionBar::popUpAbove(QMenu* menu, QWidget* anchor)
{
    // The bar sits at the bottom of the window, so its menus open upwards.
    const QPoint top = anchor->mapToGlobal(QPoint(0, 0));
    // The menu's bottom ends 4 above the button: with the button's top at 900 and a menu 200 high,
    // the menu starts at 696 and ends at 896.
    menu->popup(QPoint(top.x(), top.y() - menu->sizeHint().height() - 4));
}

// A widget paints before its children, so the shadow drawn here lies beneath both capsules. The
// action capsule cannot draw it itself, as its painting is clipped to its own rectangle.
void BulkActionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(capsule_->geometry());
    // Half the height as corner radius gives the shadow the capsule's round ends. The radius 14
    // and the offset 5 are what the layout's margins leave room for, so enlarging either calls for
    // wider margins.
    Paint::paintShadow(painter, capsule, capsule.height() / 2, blackAt(0.3), 14, QPointF(0, 5));
}

}   // namespace tallowpin
