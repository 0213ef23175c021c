/*
 * Shows the library's tags with a search field above and a magnifier on each row that searches for
 * its tag. Showing the pane starts a read of the counts; the answer goes into the model, and the
 * pane then turns to the list or to a notice. Typing in the field refilters the same model without
 * another read. A click on a magnifier travels from the row delegate to chooseTag, which sets the
 * application's search text and emits tagChosen.
 */
#include "Views/Settings/TagsSettingsPane.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "App/AppStateHelpers.h"
#include "Platform/Delivery.h"
#include "Views/Components/Divider.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/IconMap.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/TagListModel.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

namespace tallowpin {

namespace {

constexpr int rowHeight = 30;
// Used for the name's left margin and, in magnifierRect, for the icon's right margin, so both
// sides of a row stay equal.
constexpr int sidePadding = 10;

// One row: "#tag", then on the right the count and the magnifier.
class TagRowDelegate : public QStyledItemDelegate {
public:
    // The pane is also the delegate's parent and deletes it, so the reference stays valid for as
    // long as the delegate is used.
    TagRowDelegate(TagsSettingsPane& pane) : QStyledItemDelegate(&pane), pane_(pane) {}

    // No width of its own: the list draws each row as wide as its view (whatever the view's width when
    // the row was measured, which a vertical bar that appears later narrows), so nothing scrolls sideways.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, rowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // One painter serves all the rows of a pass, so the font and pen set here must be undone
        // before the next row.
        painter->save();
        const QRect row = option.rect;
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(row, Theme::hover().resolve(option.palette));
        const QRect icon = TagsSettingsPane::magnifierRect(row);
        const QString count = counted(index.data(TagListModel::countRole).toLongLong(), "bookmark");
        const QFont caption = SettingsForm::captionFont();
        const int countWidth = QFontMetrics(caption).horizontalAdvance(count);
        // The row is laid out from the right, because the count's width varies. In a row 300 wide
        // starting at 0 the icon begins at 268; a count 70 wide then begins at 268 - 8 - 70 = 190,
        // and the name gets 190 - 12 - 10 = 168, from 10 up to 178. A longer name ends in an
        // ellipsis.
        const QRect countRect(icon.left() - 8 - countWidth, row.top(), countWidth, row.height());
        painter->setFont(caption);
        painter->setPen(Theme::textSecondary().resolve(option.palette));
        painter->drawText(countRect, Qt::AlignVCenter | Qt::AlignLeft, count);

        const QFont name = uiFont(12.5, QFont::Medium);
        painter->setFont(name);
        painter->setPen(Theme::textPrimary().resolve(option.palette));
        const QRect nameRect(row.left() + sidePadding, row.top(), countRect.left() - 12 - row.left() - sidePadding,
                             row.height());
        painter->drawText(
            nameRect, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(name).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));
        IconMap::paintIcon(*painter, icon, QStringLiteral("magnifyingglass"), 13,
                           Theme::textSecondary().resolve(option.palette));
        painter->restore();
    }

    // Acts on the release of the left button inside the icon; other events return false and are
    // left to the view. The rectangle comes from the same function that paint uses, so the
    // clickable area matches the icon's place.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton
                && TagsSettingsPane::magnifierRect(option.rect).contains(mouse->position().toPoint())) {
                // Passes the bare tag from tagRole; the display text carries a "#" that would end
                // up in the search.
                pane_.chooseTag(index.data(TagListModel::tagRole).toString());
                return true;
            }
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex&) override
    {
        if (event->type() == QEvent::ToolTip && TagsSettingsPane::magnifierRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Show bookmarks with this tag"), view);
            return true;
        }
        // Off the icon a tip still showing is taken down, and the tooltip event counts as handled
        // although nothing is shown.
        QToolTip::hideText();
        return event->type() == QEvent::ToolTip;
    }

private:
    TagsSettingsPane& pane_;
};

}   // namespace

TagsSettingsPane::TagsSettingsPane(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("settings.tags"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(12, 12, 12, 12);
    top->setSpacing(10);
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Search tags\u2026"));
    filter_->setClearButtonEnabled(true);
    count_ = new ThemedLabel(QString(), Theme::textSecondary(), this);
    count_->setFont(SettingsForm::captionFont());
    top->addWidget(filter_, 1);
    top->addWidget(count_);
    column->addLayout(top);

    column->addWidget(new Divider(this));

    body_ = new QStackedWidget(this);
    auto* noticePage = new QWidget(body_);
    auto* noticeColumn = new QVBoxLayout(noticePage);
    noticeColumn->setContentsMargins(30, 30, 30, 30);
    noticeColumn->setSpacing(6);
    noticeColumn->addStretch(1);
    auto* symbol = new ThemedLabel(IconMap::ligature(QStringLiteral("number")), Theme::textSecondary(), noticePage);
    symbol->setFont(IconMap::font(22));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setFixedColor(withOpacity(Theme::textSecondary().resolve(this), 0.6));
    notice_ = new ThemedLabel(QString(), Theme::textSecondary(), noticePage);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setFont(SettingsForm::captionFont());
    noticeColumn->addWidget(symbol);
    noticeColumn->addWidget(notice_);
    noticeColumn->addStretch(1);
    body_->addWidget(noticePage);

    model_ = new TagListModel(this);
    list_ = new QListView(body_);
    list_->setModel(model_);
    list_->setItemDelegate(new TagRowDelegate(*this));
    // Holds because sizeHint gives every row the same size; the list may then measure one row and
    // apply it to all. A delegate with varying heights would need this off.
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    body_->addWidget(list_);
    column->addWidget(body_, 1);

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_->setFilter(text);
        showFiltered();
    });
    // Gives the pane a defined state before the first read: a count of zero and the notice page.
    showTags({});
}

// QRect::right is the last pixel inside, hence the + 1. For a row 300 wide and 30 high at the
// origin this gives x = 299 - 10 - 22 + 1 = 268 and y = 4, leaving 10 pixels free on the right.
QRect TagsSettingsPane::magnifierRect(const QRect& row)
{
    const int side = 22;
    return {row.right() - sidePadding - side + 1, row.top() + (row.height() - side) / 2, side, side};
}

bool TagsSettingsPane::listShown() const
{
    return body_->currentWidget() == list_;
}

// The search text is set before the signal, so whoever receives tagChosen finds the search already
// in place.
void TagsSettingsPane::chooseTag(const QString& tag)
{
    state_.setSearchText(tag);
    emit tagChosen(tag);
}

// Counts are read anew at each showing, since bookmarks may have been tagged in the meantime.
void TagsSettingsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void TagsSettingsPane::load()
{
    const quint64 generation = ++generation_;
    // Read on the store's thread; a failed read, or no library, is an empty list. Only the newest read
    // is shown.
    after(this, state_.categoriesAndBoards().tagCounts()).next([this, generation](const QList<TagCount>& tags) {
        // If the pane is shown twice in quick succession, reads 1 and 2 may both be open; answer 1
        // is then dropped and not counted in loads_.
        if (generation != generation_)
            return;
        showTags(tags);
        ++loads_;
    });
}

void TagsSettingsPane::showTags(QList<TagCount> tags)
{
    model_->setTags(std::move(tags));
    // Read from the model because tags has just been moved from. It counts the whole library, so
    // typing a filter does not change it.
    count_->setText(counted(model_->tags().size(), "tag"));
    showFiltered();
}

// Must run after every change of tags or filter, as it chooses the page. An empty list has two
// causes with different notices: a library without tags, or a filter that keeps none of them.
void TagsSettingsPane::showFiltered()
{
    if (model_->rowCount() > 0) {
        body_->setCurrentWidget(list_);
        return;
    }
    notice_->setText(model_->tags().isEmpty()
                         ? QStringLiteral("Tags appear here once the AI has processed your bookmarks.")
                         : QStringLiteral("No tags match."));
    // The notice page is reached as the label's parent, so the label has to remain a direct child
    // of that page.
    body_->setCurrentWidget(notice_->parentWidget());
}

}   // namespace tallowpin
