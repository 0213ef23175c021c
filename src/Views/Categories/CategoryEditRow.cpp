/*
 * Shows one existing category and sends edits of it to the application state. setCategory loads a
 * copy that the other methods read; renaming and the pickers change a further copy and hand that
 * over, so the stored one changes only with the next setCategory. That call must come before any
 * editing. Adding a child and scanning leave the row as signals. Hovering governs three of the
 * buttons, and at most one picker popup is held at a time.
 */
#include "Views/Categories/CategoryEditRow.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "Models/CategoryTree.h"
#include "Views/Categories/CategoryButtons.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Categories/CategoryDraftRow.h"
#include "Views/Categories/CategoryPickers.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace tallowpin {

namespace {

// The button starts hidden, and updateHoverButtons decides from then on whether it shows.
SymbolButton* hoverButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new SymbolButton(symbol, 10.5, SymbolButton::Look::tileFrame(QSizeF(22, 22)), parent);
    button->setTile(Theme::pillTrack(), 5);
    button->setToolTip(help);
    button->hide();
    return button;
}

}   // namespace

CategoryEditRow::CategoryEditRow(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setAttribute(Qt::WA_Hover);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(8, 5, 8, 5);
    layout_->setSpacing(8);
    indent_ = new QWidget(this);
    indent_->setFixedWidth(0);
    indent_->hide();
    layout_->addWidget(indent_);

    icon_ = new SymbolButton(QString(), 12, SymbolButton::Look::tileFrame(QSizeF(28, 26)), this);
    icon_->setToolTip(QStringLiteral("Change icon"));
    layout_->addWidget(icon_);

    name_ = new QLineEdit(this);
    name_->setFrame(false);
    name_->setFont(uiFont(13));
    name_->setPlaceholderText(QStringLiteral("Name"));
    QPalette palette = name_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    name_->setPalette(palette);
    layout_->addWidget(name_, 1);
    layout_->addSpacing(4);

    scan_ = hoverButton(QStringLiteral("sparkle.magnifyingglass"),
                        QStringLiteral("Scan parent for items that belong here"), this);
    add_ = hoverButton(QStringLiteral("plus"), QStringLiteral("Add subcategory"), this);
    more_ = new SymbolButton(QStringLiteral("ellipsis"), 11, SymbolButton::Look::tileFrame(QSizeF(22, 22)), this);
    more_->hide();
    layout_->addWidget(scan_);
    layout_->addWidget(add_);
    layout_->addWidget(more_);

    color_ = new SwatchButton(QString(), 13, this);
    color_->setToolTip(QStringLiteral("Change color"));
    layout_->addWidget(color_);

    // Re-coloured with the appearance, like every secondary text.
    count_ = new ThemedLabel(uiFont(11), Theme::textSecondary(), 1.0, this);
    count_->setFixedWidth(34);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout_->addWidget(count_);

    QObject::connect(icon_, &SymbolButton::clicked, this, &CategoryEditRow::openIconPicker);
    QObject::connect(color_, &QToolButton::clicked, this, &CategoryEditRow::openColorPicker);
    // This signal also comes when the field merely loses the focus, so commitRename has to find
    // out for itself whether anything changed.
    QObject::connect(name_, &QLineEdit::editingFinished, this, &CategoryEditRow::commitRename);
    // The category is read at the click; at this point category_ is still empty.
    QObject::connect(add_, &SymbolButton::clicked, this, [this] { emit addChildRequested(category_.id); });
    QObject::connect(scan_, &SymbolButton::clicked, this, [this] { emit scanRequested(category_); });
    QObject::connect(more_, &SymbolButton::clicked, this, [this] {
        // Built anew for each click, so the possible parents match the state at that moment. popup
        // returns at once, so the menu has to delete itself on closing.
        QMenu* menu = buildMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(more_->mapToGlobal(QPoint(0, more_->height())));
    });
}

void CategoryEditRow::setCategory(const Category& category, int depth, bool scannable)
{
    // Typed text gives way only when the loaded name differs from the one loaded before. With
    // "Work" loaded and "Work 2" half typed, a reload that changes just the colour leaves "Work 2"
    // in the field. loaded_ makes the first call fill it in any case.
    const bool renamed = !loaded_ || category.name != category_.name;
    category_ = category;
    loaded_ = true;
    scannable_ = scannable;
    if (renamed) {
        name_->setText(category.name);
        // setText leaves the cursor at the end, which is kept for someone who is in the field.
        if (!name_->hasFocus())
            name_->setCursorPosition(0);   // a long name shows its beginning
    }
    icon_->setSymbol(category.symbol);
    const QColor tint = hexColor(category.colorHex);
    icon_->setFixedColor(tint);
    icon_->setTile(DynamicColor{withOpacity(tint, 0.12), withOpacity(tint, 0.12)}, 6);
    color_->setColorHex(category.colorHex);
    // The same step of 18 as in the draft row, so a pending subcategory lines up with categories
    // of its depth.
    indent_->setFixedWidth(depth * 18);
    indent_->setVisible(depth >= 1);
    updateHoverButtons();
    update();
}

void CategoryEditRow::setCount(qint64 count)
{
    count_->setText(QString::number(count));
}

void CategoryEditRow::setHovering(bool hovering)
{
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    updateHoverButtons();
    update();
}

// Called on a change of hovering and also from setCategory, so the scan button appears or goes at
// once when scannable_ changes under the mouse.
void CategoryEditRow::updateHoverButtons()
{
    scan_->setVisible(hovering_ && scannable_);
    add_->setVisible(hovering_);
    more_->setVisible(hovering_);
}

void CategoryEditRow::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void CategoryEditRow::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void CategoryEditRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    const QColor hover = Theme::hover().resolve(this);
    // At rest the hover colour is drawn at 0.4 of its strength, so the row keeps a visible shape
    // without the mouse.
    painter.fillPath(path, hovering_ ? hover : withOpacity(hover, 0.4));
}

// Sends the name only when it is neither empty nor equal to the loaded one after trimming: "Work "
// typed over "Work" makes no call.
void CategoryEditRow::commitRename()
{
    const QString trimmed = CategoryDraftRow::trimmedHorizontally(name_->text());
    if (trimmed.isEmpty() || trimmed == category_.name)
        return;
    // category_ itself stays as loaded. A later setCategory with the new name then still counts as
    // a rename and puts the trimmed text into the field.
    Category renamed = category_;
    renamed.name = trimmed;
    state_.categoriesAndBoards().updateCategory(renamed);
}

void CategoryEditRow::openIconPicker()
{
    // The callback reads category_ when a symbol is chosen, not when the picker opens, so changes
    // loaded in between are kept and only the symbol differs.
    auto* picker = new IconGridPicker(hexColor(category_.colorHex), [this](const QString& symbol) {
        Category picked = category_;
        picked.symbol = symbol;
        state_.categoriesAndBoards().updateCategory(picked);
        closePopover();
    });
    showPopover(picker, icon_);
}

void CategoryEditRow::openColorPicker()
{
    auto* picker = new ColorGridPicker(category_.colorHex, [this](const QString& colorHex) {
        Category picked = category_;
        picked.colorHex = colorHex;
        state_.categoriesAndBoards().updateCategory(picked);
        // Closing deletes the frame later, through the event loop, so the picker still exists
        // while its own callback finishes.
        closePopover();
    });
    showPopover(picker, color_);
}

// Shows a picker in a popup under its button. The frame becomes the content's parent and deletes
// itself on closing, so both go together, also when a click outside closes the popup.
void CategoryEditRow::showPopover(QWidget* content, QWidget* anchor)
{
    closePopover();
    // Qt::Popup makes the frame a window of its own although it has a parent, so it is placed in
    // global coordinates.
    auto* frame = new QFrame(this, Qt::Popup);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Theme::card().resolve(this));
    frame->setPalette(palette);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(frame);
    layout->addWidget(content);
    // The position depends on the frame's width and height, so the size has to be settled first.
    frame->adjustSize();
    // Under the button, centred on it where the window has room, kept on the screen.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - frame->width() / 2, anchor->height() + 4));
    const QWidget* host = window();
    const QRect hostArea(host->mapToGlobal(QPoint(0, 0)), host->size());
    // QRect::right() is left plus width minus 1, hence the + 1: in a window at 100 that is 400
    // wide, a frame of 200 may start from 100 to 300. A wider frame than the window would put the
    // upper bound below the lower, which std::clamp does not allow.
    if (frame->width() <= hostArea.width())
        at.setX(std::clamp(at.x(), hostArea.left(), hostArea.right() + 1 - frame->width()));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Applied after the window's limits, so the screen has the last word. The inner maximum
        // keeps the bounds in order when the frame is larger than the screen; it then starts at
        // the left or top edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - frame->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - frame->height())));
    }
    frame->move(at);
    popover_ = frame;
    frame->show();
}

void CategoryEditRow::closePopover()
{
    if (popover_)
        popover_->close();
    // The closed frame is deleted only later, so the pointer would not yet be null by itself and
    // popover() would still return it.
    popover_ = nullptr;
}

QMenu* CategoryEditRow::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QMenu* move = menu->addMenu(QStringLiteral("Move Under"));
    // Copied into the handlers, so each entry acts on the category the menu was built for,
    // whatever the row holds by then.
    const QString id = category_.id;
    QObject::connect(move->addAction(QStringLiteral("Top Level")), &QAction::triggered, this,
                     [this, id] { state_.categoriesAndBoards().moveCategory(id, std::nullopt); });
    move->addSeparator();
    const QList<Category>& categories = state_.categories();
    // The loop variable hides the widget argument of the same name. Its id is copied into the
    // handler because the reference is good for one pass only.
    for (const Category& parent : CategoryTree::validParents(categories, id)) {
        QAction* action = move->addAction(menuTitle(CategoryTree::pathName(categories, parent.id)));
        QObject::connect(action, &QAction::triggered, this,
                         [this, id, under = parent.id] { state_.categoriesAndBoards().moveCategory(id, under); });
    }
    menu->addSeparator();
    // "Delete" in red: a menu entry of its own drawing.
    auto* remove = new QWidgetAction(menu);
    remove->setText(QStringLiteral("Delete"));
    auto* label = new QPushButton(QStringLiteral("Delete"), menu);
    label->setFlat(true);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; text-align: left; padding: 4px 24px; border: none; }"
                       "QPushButton:hover { background: %2; }")
            .arg(QColor(Theme::stoppedRed).name(), withOpacity(QColor(Theme::stoppedRed), 0.12).name(QColor::HexArgb)));
    remove->setDefaultWidget(label);
    // The push button takes the click itself, so the menu does not notice a choice. The click is
    // passed to the action, whose handlers run in the order they were connected: the menu closes
    // first, then the category is deleted.
    QObject::connect(label, &QPushButton::clicked, remove, &QAction::trigger);
    QObject::connect(remove, &QAction::triggered, menu, &QMenu::close);
    QObject::connect(remove, &QAction::triggered, this,
                     [this, id] { state_.categoriesAndBoards().deleteCategory(id); });
    menu->addAction(remove);
    return menu;
}

}   // namespace tallowpin
