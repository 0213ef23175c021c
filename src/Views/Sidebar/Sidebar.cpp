/*
 * Lays out the sidebar as a header, a scrolling list of library, moodboard and category rows, and
 * a footer, and keeps it in step with AppState through its signals. A change of boards, categories
 * or collapsed ids builds a fresh list of specs that syncRows() spreads over the existing rows,
 * while a change of counts only writes new numbers into them. Category numbers depend on
 * subtrees_, which rebuildCategories() fills in the order of the rows, so the two must always be
 * replaced together. Clicks on the plus buttons go straight to the state.
 */
#include "Views/Sidebar/Sidebar.h"

#include "App/AppState.h"
#include "Models/CategoryTree.h"
#include "Views/Components/RoleMenu.h"
#include "Views/Components/SectionCaption.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Header/WindowDrag.h"
#include "Views/Sidebar/SidebarFooter.h"
#include "Views/Sidebar/SidebarMenus.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Q_INIT_RESOURCE declares a function at global scope and so cannot be used inside a namespace,
// which is why this wrapper stands above tallowpin.
static void loadBrandResources()
{
    Q_INIT_RESOURCE(tallowpin_brand);
}

namespace tallowpin {

namespace {

// The product's mark, drawn from its vector artwork at any scale.
class BrandMark : public QWidget {
public:
    explicit BrandMark(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("brandMark"));
        setFixedSize(26, 26);
        // Presses on the mark fall through to the header underneath, so the window can be dragged
        // by it as well.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // One renderer, made at the first paint and kept for later ones, so the artwork is parsed
        // once. The resources must be registered before the path is opened, and the application
        // object as parent deletes the renderer at exit.
        static QSvgRenderer* renderer = [] {
            loadBrandResources();
            return new QSvgRenderer(QStringLiteral(":/tallowpin/brand/BrandMark.svg"), QCoreApplication::instance());
        }();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer->render(&painter, QRectF(rect()));
    }
};

// The mark and the name; the whole padded area moves the window when dragged.
class SidebarHeader : public QWidget {
public:
    explicit SidebarHeader(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sidebarHeader"));
        auto* row = new QHBoxLayout(this);
        // The compact top padding: the desktop's title bar stays above the window, nothing to clear.
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(8);
        row->addWidget(new BrandMark(this));
        auto* name = new ThemedLabel(uiFont(13.5, QFont::DemiBold), Theme::textPrimary(), 1.0, this);
        name->setText(QStringLiteral("Tallowpin"));
        row->addWidget(name);
        row->addStretch(1);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base handler runs only when no drag was started; it ignores the press, which then
        // goes on to the parent widget.
        if (!startWindowDrag(this, event))
            QWidget::mousePressEvent(event);
    }
};

ThemedLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new SectionCaption(text, SectionCaption::Look::sidebar(), parent);
    label->setContentsMargins(8, 6, 8, 4);
    return label;
}

// A caption with its "plus" button at the trailing end.
QWidget* captionWithButton(const QString& text, const char* buttonName, const QString& tip, QWidget* parent,
                           SymbolButton** button)
{
    // The caption owns its label and button through the parent chain; the button is also handed
    // back through the last parameter, so that the caller can connect its click.
    auto* caption = new QWidget(parent);
    auto* row = new QHBoxLayout(caption);
    row->setContentsMargins(0, 10, 6, 0);
    row->addWidget(sectionLabel(text, caption));
    row->addStretch(1);
    auto* plus = new SymbolButton(QStringLiteral("plus"), 10, QSize(20, 20), caption);
    plus->setObjectName(QLatin1String(buttonName));
    plus->setToolTip(tip);
    row->addWidget(plus);
    *button = plus;
    return caption;
}

// Used for the list's side margins and again in narrowestWidth(), which would come out wrong if
// the two differed.
constexpr int listMargin = 10;
const QString allTitle = QStringLiteral("All Bookmarks");
const QString uncategorizedTitle = QStringLiteral("Uncategorized");

// An empty column for rows. syncRows() adds to and removes from this layout, so a box passed to it
// must have one.
QWidget* rowBox(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    return box;
}

}   // namespace

Sidebar::Sidebar(AppState& state, QWidget* parent) : PaintedWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("sidebar"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(new SidebarHeader(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sidebarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hiding the bar does not stop the scrolling: the wheel still moves the list.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the width of the viewport, so rows fill the sidebar at whatever width it
    // has.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(listMargin, 0, listMargin, 12);
    list->setSpacing(2);

    list->addWidget(sectionLabel(QStringLiteral("Library"), content));
    allRow_ = new SidebarRow(state_, content);
    uncategorizedRow_ = new SidebarRow(state_, content);
    list->addWidget(allRow_);
    list->addWidget(uncategorizedRow_);

    SymbolButton* newBoard = nullptr;
    list->addWidget(captionWithButton(QStringLiteral("Moodboards"), "newBoard",
                                      QStringLiteral("New moodboard (AI-curated or empty)"), content, &newBoard));
    connect(newBoard, &QAbstractButton::clicked, this, [this] { state_.setShowNewBoardSheet(true); });
    boardsBox_ = rowBox(content);
    list->addWidget(boardsBox_);

    SymbolButton* manage = nullptr;
    list->addWidget(captionWithButton(QStringLiteral("Categories"), "manageCategories",
                                      QStringLiteral("Manage categories"), content, &manage));
    connect(manage, &QAbstractButton::clicked, this, [this] { state_.setShowCategoryManager(true); });
    categoriesBox_ = rowBox(content);
    list->addWidget(categoriesBox_);
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    list->addStretch(1);
    // setWidget() switches the content's background fill on, so switching it off has to come after
    // this call.
    scroll->setWidget(content);
    // The scroll area fills its widget with the window colour; the sidebar paints its own.
    content->setAutoFillBackground(false);
    root->addWidget(scroll, 1);

    footer_ = new SidebarFooter(state_, this);
    root->addWidget(footer_);

    // The zero counts here are placeholders until updateLibraryCounts() runs below.
    allRow_->setSpec({allTitle, QStringLiteral("tray.full.fill"), Theme::accent().resolve(false), 0,
                      SidebarSelection::all(), 0, false, false});
    uncategorizedRow_->setSpec({uncategorizedTitle, QStringLiteral("questionmark.folder.fill"),
                                QColor(Theme::unfiledGrey), 0, SidebarSelection::uncategorized(), 0, false, false});
    // The signals report only later changes, so what the state already holds is read once here.
    updateLibraryCounts();
    rebuildBoards();
    rebuildCategories();

    connect(&state_, &AppState::boardsChanged, this, &Sidebar::rebuildBoards);
    connect(&state_, &AppState::categoriesChanged, this, &Sidebar::rebuildCategories);
    connect(&state_, &AppState::collapsedCategoryIdsChanged, this, &Sidebar::rebuildCategories);
    // New counts leave the set of rows and their order alone, so numbers are written in place
    // without a rebuild.
    connect(&state_, &AppState::countsChanged, this, [this] {
        updateLibraryCounts();
        updateCategoryCounts();
    });
    connect(&state_, &AppState::boardCountsChanged, this, &Sidebar::updateBoardCounts);
    connect(&state_, &AppState::curatingBoardIdsChanged, this, &Sidebar::updateBoardCounts);
    connect(&state_, &AppState::sidebarSelectionChanged, this, &Sidebar::updateSelection);

    // The footer's relative time is read again whenever anything the sidebar shows changes.
    for (auto signal :
         {&AppState::serverRunningChanged, &AppState::lastSyncAtChanged, &AppState::pipelinePendingChanged,
          &AppState::visionCatchupRemainingChanged, &AppState::countsChanged, &AppState::categoriesChanged,
          &AppState::boardsChanged, &AppState::boardCountsChanged, &AppState::collapsedCategoryIdsChanged,
          &AppState::curatingBoardIdsChanged, &AppState::sidebarSelectionChanged})
        connect(&state_, signal, footer_, &SidebarFooter::refresh);
}

// Measures the two library rows only; board and category names, which can be of any length, have
// no say. The text width is rounded up before the margins are added: 171.2 becomes 172, plus 2 ×
// 10 gives 192.
int Sidebar::narrowestWidth() const
{
    double widest = 0;
    for (const SidebarRow* row : {allRow_, uncategorizedRow_})
        widest = std::max(widest, SidebarRow::widthToShow(row->spec().label, int(row->countText().size())));
    return int(std::ceil(widest)) + 2 * listMargin;
}

// In the order shown, from top to bottom: library, boards, categories.
QList<SidebarRow*> Sidebar::rows() const
{
    QList<SidebarRow*> all{allRow_, uncategorizedRow_};
    all.append(boardRows_);
    all.append(categoryRows_);
    return all;
}

// Grows or shrinks the list at its end, then gives every row the spec at its position. Going from
// five rows to three specs drops the last two and refills the first three, so a row object is not
// tied to one board or category.
void Sidebar::syncRows(QList<SidebarRow*>& rows, QWidget* box, const QList<SidebarRow::Spec>& specs)
{
    // Rows are reused in place: a click handler that changed the tree may still be running in one.
    while (rows.size() < specs.size()) {
        auto* row = new SidebarRow(state_, box);
        // The row itself is captured, not its id: showMenu() reads the selection when the menu is
        // asked for, which stays right after the row has been given another spec.
        connect(row, &SidebarRow::contextMenuRequested, this, [this, row](const QPoint& at) { showMenu(row, at); });
        box->layout()->addWidget(row);
        // A child made after its parent is on screen starts out hidden.
        row->show();
        rows.append(row);
    }
    while (rows.size() > specs.size()) {
        SidebarRow* row = rows.takeLast();
        box->layout()->removeWidget(row);
        // Hidden at once, because deleteLater() destroys the row only when control is back in the
        // event loop, after any handler still running in it has returned.
        row->hide();
        row->deleteLater();
    }
    for (qsizetype i = 0; i < specs.size(); ++i)
        rows[i]->setSpec(specs[i]);
    // A hidden box takes no room in the list, nor the spacing around it.
    box->setVisible(!specs.isEmpty());
}

void Sidebar::rebuildBoards()
{
    QList<SidebarRow::Spec> specs;
    specs.reserve(state_.boards().size());
    for (const Board& board : state_.boards()) {
        specs.append({board.name, QStringLiteral("rectangle.3.group.fill"), QColor(Theme::boardPurple),
                      state_.boardCounts().value(board.id, 0), SidebarSelection::board(board.id), 0, false, false});
    }
    syncRows(boardRows_, boardsBox_, specs);
    // The specs carry the counts but not the curating mark, and a reused row may now stand for
    // another board, so the mark is set again here.
    updateBoardCounts();
}

void Sidebar::rebuildCategories()
{
    const QList<Category>& categories = state_.categories();
    const QList<CategoryTree::Node> nodes = CategoryTree::flattenedTree(categories, state_.collapsedCategoryIds());
    // Collected from all categories rather than from the nodes, so whether a row counts as a
    // parent does not depend on what is collapsed.
    QSet<QString> parents;
    for (const Category& c : categories) {
        if (c.parentId)
            parents.insert(*c.parentId);
    }
    QStringList ids;
    ids.reserve(nodes.size());
    for (const CategoryTree::Node& node : nodes)
        ids.append(node.category.id);
    // One subtree for each node, in the order of the nodes and so of the rows. This must come
    // before categoryCounts(), which reads subtrees_.
    subtrees_ = CategoryTree::subtreeIdsOfEach(categories, ids);
    const QList<qint64> counts = categoryCounts();
    QList<SidebarRow::Spec> specs;
    specs.reserve(nodes.size());
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const Category& c = nodes[i].category;
        specs.append({c.name, c.symbol, hexColor(c.colorHex), counts[i], SidebarSelection::category(c.id),
                      nodes[i].depth, parents.contains(c.id), state_.collapsedCategoryIds().contains(c.id)});
    }
    syncRows(categoryRows_, categoriesBox_, specs);
}

// Adds up the direct counts of all ids in each row's subtree, one sum per row. A subtree of three
// ids with 4, 2 and no entry gives 6, since a missing id counts as zero.
QList<qint64> Sidebar::categoryCounts() const
{
    const QHash<QString, qint64>& direct = state_.counts().perCategory;
    QList<qint64> sums;
    sums.reserve(subtrees_.size());
    for (const QStringList& subtree : subtrees_) {
        qint64 sum = 0;
        for (const QString& id : subtree)
            sum += direct.value(id, 0);
        sums.append(sum);
    }
    return sums;
}

void Sidebar::updateLibraryCounts()
{
    allRow_->setCount(state_.counts().total);
    uncategorizedRow_->setCount(state_.counts().uncategorized);
}

// Finds each board by the id in its row's spec, not by position, and shows zero for a board
// without a count. It also serves changes of the curating ids, as both are written in one pass.
void Sidebar::updateBoardCounts()
{
    for (SidebarRow* row : boardRows_) {
        const QString& id = row->spec().selection.id;
        row->setCount(state_.boardCounts().value(id, 0));
        row->setCurating(state_.curatingBoardIds().contains(id));
    }
}

// Pairs sums and rows by index, which holds because rebuildCategories() sets subtrees_ and the
// rows from the same nodes.
void Sidebar::updateCategoryCounts()
{
    const QList<qint64> counts = categoryCounts();
    for (qsizetype i = 0; i < categoryRows_.size(); ++i)
        categoryRows_[i]->setCount(counts[i]);
}

void Sidebar::updateSelection()
{
    // Repaints all rows, which covers both the one that lost the selection and the one that gained
    // it.
    for (SidebarRow* row : rows())
        row->update();
}

void Sidebar::showMenu(SidebarRow* row, const QPoint& globalPos)
{
    const SidebarSelection& selection = row->spec().selection;
    auto* menu = new RoleMenu(this);
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (selection.kind == SidebarSelection::Kind::board) {
        // Looks the board up afresh by id; if it is no longer in the state, the menu stays empty
        // and is dropped below.
        for (const Board& board : state_.boards()) {
            if (board.id == selection.id) {
                SidebarMenus::fillBoardMenu(*menu, state_, board);
                break;
            }
        }
    } else if (selection.kind == SidebarSelection::Kind::category) {
        SidebarMenus::fillCategoryMenu(*menu, state_, selection.id);
    }
    // A menu that is never shown never closes either, so it would not delete itself and would stay
    // with the sidebar as its parent.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(globalPos);
}

void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is resolved at each paint rather than stored, so a repaint is enough to pick up a
    // changed theme.
    painter.fillRect(rect(), Theme::background().resolve(this));
}

}   // namespace tallowpin
