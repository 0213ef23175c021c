/*
 * Keeps a scrolling list of category rows in step with the application state, with at most one
 * draft row among them. Edits go from the rows to the state, whose categoriesChanged signal leads
 * back to rebuild; countsChanged only renews the numbers. draft_ decides whether and where the
 * draft row appears, so it must be set or cleared before rebuild runs. rows_ finds a row by
 * category id for reuse, and order_ records which widgets the layout holds.
 */
#include "Views/Categories/CategoryManagerContent.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "Models/CategoryTree.h"
#include "Views/Categories/CategoryButtons.h"
#include "Views/Categories/CategoryEditRow.h"
#include "Views/Categories/CategoryStyle.h"
#include "Views/Categories/ScanSheet.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tallowpin {

namespace {

constexpr int listMinHeight = 300;

// The list's scroll area: as high as its rows, between the least and the most height it may take.
class CategoryList : public QScrollArea {
public:
    CategoryList(double maxHeight, QWidget* parent) : QScrollArea(parent), maxHeight_(maxHeight)
    {
        setMinimumHeight(listMinHeight);
        // An infinite height means no limit, and it could not be converted to int.
        if (std::isfinite(maxHeight))
            setMaximumHeight(std::max(listMinHeight, int(maxHeight)));
    }

    QSize sizeHint() const override
    {
        const int content = widget() ? widget()->sizeHint().height() : 0;
        // Without a limit the content's own height is the upper bound. With a limit of 500,
        // contents of 120, 420 and 900 give 300, 420 and 500.
        const int most = std::isfinite(maxHeight_) ? std::max(listMinHeight, int(maxHeight_)) : content;
        return QSize(QScrollArea::sizeHint().width(),
                     std::clamp(content, listMinHeight, std::max(listMinHeight, most)));
    }

private:
    double maxHeight_;
};

}   // namespace

CategoryManagerContent::CategoryManagerContent(AppState& state, QWidget* parent)
    : CategoryManagerContent(state, std::numeric_limits<double>::infinity(), parent)
{}

CategoryManagerContent::~CategoryManagerContent()
{
    // Going away hides the content, and a name field that loses the focus then saves what was typed;
    // the list that comes back must not reach a content that is half gone.
    // (By the handles: the state may have gone first.)
    for (const QMetaObject::Connection& connection : stateConnections_)
        QObject::disconnect(connection);
}

CategoryManagerContent::CategoryManagerContent(AppState& state, double listMaxHeight, QWidget* parent)
    : QWidget(parent), state_(state), listMaxHeight_(listMaxHeight)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 10, 16, 10);
    auto* hint = new ThemedLabel(QStringLiteral("Hover a row to add subcategories, scan or move."), uiFont(11),
                                 Theme::textSecondary(), 1.0, this);
    toolbar->addWidget(hint);
    toolbar->addStretch();
    auto* create = new PrimaryButton(QStringLiteral("plus"), QStringLiteral("New Category"),
                                     PrimaryButton::Look::compactCapsule(), this);
    create->setObjectName(QStringLiteral("newCategory"));
    QObject::connect(create, &QAbstractButton::clicked, this, [this] { openDraft(std::nullopt); });
    toolbar->addWidget(create);
    column->addLayout(toolbar);
    column->addWidget(sheetDivider(this));

    scroll_ = new CategoryList(listMaxHeight, this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listWidget_ = new QWidget;
    listLayout_ = new QVBoxLayout(listWidget_);
    listLayout_->setContentsMargins(12, 12, 12, 12);
    listLayout_->setSpacing(3);
    // The stretch stays behind the rows and takes the spare height, which keeps them at the top;
    // rebuild inserts at indexes counted from 0 and so stays in front of it.
    listLayout_->addStretch();
    scroll_->setWidget(listWidget_);
    scroll_->viewport()->setAutoFillBackground(false);
    listWidget_->setAutoFillBackground(false);
    // A limited list keeps to its size hint, an unlimited one takes the remaining height.
    column->addWidget(scroll_, std::isfinite(listMaxHeight) ? 0 : 1);

    // One widget serves every draft. It is hidden between drafts and enters the layout only when
    // rebuild puts it there.
    draftRow_ = new CategoryDraftRow(listWidget_);
    draftRow_->hide();
    QObject::connect(draftRow_, &CategoryDraftRow::nameEdited, this, [this](const QString& name) {
        if (draft_)
            draft_->name = name;
    });
    QObject::connect(draftRow_, &CategoryDraftRow::commitRequested, this, &CategoryManagerContent::commitDraft);

    // The handles are kept for the destructor, which disconnects through them without touching the
    // state.
    stateConnections_ = {
        QObject::connect(&state_, &AppState::categoriesChanged, this, &CategoryManagerContent::rebuild),
        QObject::connect(&state_, &AppState::countsChanged, this, &CategoryManagerContent::refreshCounts)};
    rebuild();
}

// Starts with an empty name even if another draft was open. rebuild comes before the focus and the
// scrolling, because it gives the row its place and shows it.
void CategoryManagerContent::openDraft(const std::optional<QString>& parentId)
{
    draft_ = CategoryDraft{parentId, QString()};
    draftRow_->field()->clear();
    rebuild();
    draftRow_->field()->setFocus(Qt::OtherFocusReason);
    scroll_->ensureWidgetVisible(draftRow_);
}

void CategoryManagerContent::commitDraft()
{
    if (!draft_)
        return;
    // The draft is copied and cleared before rebuild, which then hides its row. A further commit
    // request arriving during this finds no draft and returns, so the category is added once.
    const CategoryDraft draft = *draft_;
    draft_.reset();
    rebuild();
    const QString name = draft.name.trimmed();
    // This is how the cancel button discards: it empties the name and then asks for a commit.
    if (name.isEmpty())
        return;
    QString color = QString::fromLatin1(CategoryStyle::newColor);
    // A subcategory starts in its parent's colour; if no category has that id, the default stays.
    if (draft.parentId) {
        for (const Category& category : state_.categories()) {
            if (category.id == *draft.parentId) {
                color = category.colorHex;
                break;
            }
        }
    }
    state_.categoriesAndBoards().addCategory(name, QString::fromLatin1(CategoryStyle::newSymbol), color,
                                             draft.parentId);
}

// Adds up one category's subtree on request, while subtreeCounts does the whole list in one pass.
// An id without an entry counts as 0.
qint64 CategoryManagerContent::count(const QString& categoryId) const
{
    qint64 sum = 0;
    const QHash<QString, qint64>& perCategory = state_.counts().perCategory;
    for (const QString& id : CategoryTree::subtreeIds(state_.categories(), categoryId))
        sum += perCategory.value(id, 0);
    return sum;
}

QHash<QString, qint64> CategoryManagerContent::subtreeCounts(const QList<CategoryTree::Node>& nodes) const
{
    // In reverse tree order every category comes after its descendants, so one pass adds each
    // subtree's total into its parent.
    const QHash<QString, qint64>& perCategory = state_.counts().perCategory;
    QHash<QString, qint64> totals;
    totals.reserve(nodes.size());
    for (const CategoryTree::Node& node : nodes)
        totals.insert(node.category.id, perCategory.value(node.category.id, 0));
    // Take A with 2 posts, its child B with 3 and B's child C with 4: C adds 4 to B, which makes
    // 7, then B adds 7 to A, which makes 9.
    for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
        const std::optional<QString>& parent = it->category.parentId;
        // A node at depth 0 may still carry a parent id; without the depth test, operator[] would
        // create an entry for that id.
        if (it->depth > 0 && parent)
            totals[*parent] += totals.value(it->category.id);
    }
    return totals;
}

QList<QWidget*> CategoryManagerContent::rowsInOrder() const
{
    return order_;
}

// Works out the wanted order first, then changes the layout only if it differs. Rows of known
// categories are reused, so their focus and typed text outlast a reload.
void CategoryManagerContent::rebuild()
{
    const QList<Category>& categories = state_.categories();
    const QList<CategoryTree::Node> nodes = CategoryTree::flattenedTree(categories);
    const QHash<QString, qint64> totals = subtreeCounts(nodes);
    QList<QWidget*> order;
    QSet<QString> present;
    // Stays at -1 until the draft has found its place, and is then also the depth it is shown at.
    int draftDepth = -1;
    if (draft_ && !draft_->parentId) {
        order.append(draftRow_);
        draftDepth = 0;
    }
    for (const CategoryTree::Node& node : nodes) {
        const Category& category = node.category;
        present.insert(category.id);
        CategoryEditRow* row = rows_.value(category.id);
        if (!row) {
            row = new CategoryEditRow(state_, listWidget_);
            // Connected only when the row is created; connecting on each pass would open a draft
            // or a scan several times per click.
            QObject::connect(row, &CategoryEditRow::addChildRequested, this,
                             [this](const QString& id) { openDraft(id); });
            QObject::connect(row, &CategoryEditRow::scanRequested, this, &CategoryManagerContent::openScan);
            rows_.insert(category.id, row);
        }
        // The scan looks through a parent's items, so it is offered only to a category that has a
        // parent.
        row->setCategory(category, node.depth, category.parentId.has_value());
        row->setCount(totals.value(category.id));
        order.append(row);
        // An absent parentId equals no id, so a top-level draft, already placed in front, is not
        // added again.
        if (draft_ && draft_->parentId == category.id) {
            order.append(draftRow_);
            draftDepth = node.depth + 1;
        }
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!present.contains(it.key())) {
            it.value()->hide();
            // Deleted later, because the row may still be running the handler that led here, and
            // because order_ still names it until the layout is emptied below. erase returns the
            // next entry, so only the other branch advances.
            it.value()->deleteLater();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // A pending subcategory whose parent went away is no longer shown anywhere.
    if (draft_ && draftDepth < 0)
        draft_.reset();

    if (order != order_) {
        // Moving widgets within the layout keeps them (and their focus and typed text).
        for (QWidget* widget : std::as_const(order_))
            listLayout_->removeWidget(widget);
        for (qsizetype i = 0; i < order.size(); ++i)
            listLayout_->insertWidget(int(i), order[i]);
        order_ = order;
    }
    if (draftDepth >= 0) {
        draftRow_->show(draft_->name, draftDepth);
    } else {
        // A hidden field with the focus would hand it on to the next field in the chain, a category's
        // name with its text selected, where the next key would overwrite it: the focus goes nowhere.
        if (QWidget* focused = window()->focusWidget(); focused && draftRow_->isAncestorOf(focused))
            focused->clearFocus();
        draftRow_->hide();
    }
    // A widget added to a parent that is already visible stays hidden until it is shown.
    for (QWidget* widget : std::as_const(order_))
        widget->show();
    // The list's height hint follows its rows, so the surrounding layout has to ask for it again.
    scroll_->updateGeometry();
}

// Leaves the rows and their order alone, so a change of counts does not disturb any editing.
void CategoryManagerContent::refreshCounts()
{
    const QHash<QString, qint64> totals = subtreeCounts(CategoryTree::flattenedTree(state_.categories()));
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        it.value()->setCount(totals.value(it.key()));
}

void CategoryManagerContent::openScan(const Category& target)
{
    // A sheet that is still open is closed first, since scanSheet_ holds only one.
    if (scanSheet_)
        scanSheet_->close();
    auto* sheet = new ScanSheet(state_, target, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    scanSheet_ = sheet;
    sheet->open();
}

}   // namespace tallowpin

namespace tallowpin {

ScanSheet* CategoryManagerContent::scanSheet() const
{
    return scanSheet_.data();
}

}   // namespace tallowpin
