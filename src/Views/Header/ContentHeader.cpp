#include "Views/Header/ContentHeader.h"

#include "App/AppState.h"
#include "App/AppStateHelpers.h"
#include "App/IngestSync.h"
#include "Views/Components/FocusRing.h"
#include "Views/Components/Painting.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Header/SearchField.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Header/WindowDrag.h"
#include "Views/IconMap.h"
#include "Views/Motion.h"
#include "Views/Components/PillPicker.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tallowpin {

namespace {

// Above the header's first row, with the sidebar shown or hidden.
constexpr int compactTopPadding = 14;

QString tabTitle(ContentTab tab)
{
    switch (tab) {
    case ContentTab::all:
        return QStringLiteral("All");
    case ContentTab::photos:
        return QStringLiteral("Photos");
    case ContentTab::videos:
        return QStringLiteral("Videos");
    case ContentTab::text:
        return QStringLiteral("Text");
    case ContentTab::links:
        return QStringLiteral("Links");
    }
    return {};
}

QString sortTitle(SortOrder order)
{
    switch (order) {
    case SortOrder::recent:
        return QStringLiteral("Most recent");
    case SortOrder::oldest:
        return QStringLiteral("Oldest first");
    case SortOrder::popular:
        return QStringLiteral("Most liked");
    case SortOrder::relevance:
        return QStringLiteral("Best match");
    }
    return {};
}

// Two buttons on a track, gallery and list; the current one sits on a raised capsule.
class ViewModeToggle : public PaintedWidget {
public:
    static constexpr double pad = 3, gap = 2, buttonW = 30, buttonH = 22;

    ViewModeToggle(AppState& state, QWidget* parent) : PaintedWidget(parent), state_(state)
    {
        setObjectName(QStringLiteral("viewModeToggle"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setProperty(FocusRing::radiusProperty, -1.0);
        slide_ = new QVariantAnimation(this);
        slide_->setEasingCurve(QEasingCurve::OutCubic);
        connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            capsule_ = value.toRectF();
            update();
        });
        capsule_ = buttonRect(state_.viewMode());
        connect(&state_, &AppState::viewModeChanged, this, [this] { follow(); });
    }
    static QRectF buttonRect(ViewMode mode)
    {
        return QRectF(pad + (mode == ViewMode::list ? buttonW + gap : 0), pad, buttonW, buttonH);
    }
    QSize sizeHint() const override { return pixelSize({2 * pad + 2 * buttonW + gap, 2 * pad + buttonH}); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Paint::paintCapsule(painter, QRectF(rect()), Theme::pillTrack().resolve(this));
        Paint::paintShadow(painter, capsule_, capsule_.height() / 2, QColor::fromRgbF(0, 0, 0, 0.08f), 2,
                           QPointF(0, 1));
        Paint::paintCapsule(painter, capsule_, Theme::pillSelected().resolve(this));
        for (ViewMode mode : allViewModes) {
            const bool current = mode == state_.viewMode();
            const QString symbol =
                mode == ViewMode::gallery ? QStringLiteral("square.grid.2x2") : QStringLiteral("list.bullet");
            IconMap::paintIcon(painter, buttonRect(mode), symbol, 11.5,
                               current ? Theme::textPrimary().resolve(this) : Theme::textSecondary().resolve(this));
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // The arrows choose a mode, Space takes the other one.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (modifiers != Qt::NoModifier)
            return PaintedWidget::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Left:
            state_.setViewMode(ViewMode::gallery);
            break;
        case Qt::Key_Right:
            state_.setViewMode(ViewMode::list);
            break;
        case Qt::Key_Space:
            state_.setViewMode(state_.viewMode() == ViewMode::list ? ViewMode::gallery : ViewMode::list);
            break;
        default:
            return PaintedWidget::keyPressEvent(event);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return PaintedWidget::mousePressEvent(event);
        for (ViewMode mode : allViewModes) {
            // The current mode is left alone: pressing it changes nothing.
            if (buttonRect(mode).contains(event->position()) && mode != state_.viewMode())
                state_.setViewMode(mode);
        }
    }

private:
    void follow()
    {
        const QRectF to = buttonRect(state_.viewMode());
        slide_->stop();
        const int ms = Motion::duration(250);
        if (ms > 0 && isVisible()) {
            slide_->setDuration(ms);
            slide_->setStartValue(capsule_);
            slide_->setEndValue(to);
            slide_->start();
        } else {
            capsule_ = to;
        }
        update();
    }

    AppState& state_;
    QRectF capsule_;
    QVariantAnimation* slide_ = nullptr;
};

// Paints the header's background under a control before the control paints itself, so the control
// covers all it is given. The controls right of the title move at every new width of the header (the
// title takes the room they leave) without changing: a control that covers its area is copied to its
// new place instead of being painted there again, and one that stays where it is is left alone.
class BackgroundUnder : public QObject {
public:
    explicit BackgroundUnder(QWidget* header) : QObject(header), header_(header) {}

    void cover(QWidget* control)
    {
        control->setAttribute(Qt::WA_OpaquePaintEvent);
        control->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* control = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::StyleChange:
            // The style takes the mark away from a button as it polishes it (before either event).
            control->setAttribute(Qt::WA_OpaquePaintEvent);
            break;
        case QEvent::Paint: {
            QPainter painter(control);
            painter.fillRect(static_cast<QPaintEvent*>(event)->rect(), Theme::background().resolve(header_));
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    QWidget* header_;
};

SymbolButton* headerButton(const char* name, const QString& symbol, double points, const QString& tip, QWidget* parent)
{
    const int side = int(std::ceil(IconMap::glyphSide(points))) + 4;
    auto* button = new SymbolButton(symbol, points, QSize(side, side), parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    return button;
}

}   // namespace

QString ContentHeader::scopeTitle(const AppState& state)
{
    const SidebarSelection& scope = state.sidebarSelection();
    switch (scope.kind) {
    case SidebarSelection::Kind::all:
        return QStringLiteral("Library");
    case SidebarSelection::Kind::uncategorized:
        return QStringLiteral("Uncategorized");
    case SidebarSelection::Kind::category: {
        const std::optional<Category> category = state.category(scope.id);
        return category ? category->name : QStringLiteral("Category");
    }
    case SidebarSelection::Kind::board:
        for (const Board& board : state.boards()) {
            if (board.id == scope.id)
                return board.name;
        }
        return QStringLiteral("Moodboard");
    }
    return {};
}

QString ContentHeader::countText(qint64 count)
{
    return counted(count, "bookmark");
}

ContentHeader::ContentHeader(AppState& state, QWidget* parent) : PaintedWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("contentHeader"));
    // The paint covers the whole header, so the window beneath it is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The paint is one colour, so a new width needs only the area it adds painted; what moves within
    // the header is repainted (or copied) by the control that moves.
    setAttribute(Qt::WA_StaticContents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column_ = new QVBoxLayout(this);
    column_->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    column_->addLayout(top);

    auto* sidebarToggle =
        headerButton("sidebarToggle", QStringLiteral("sidebar.leading"), 13, QStringLiteral("Toggle sidebar"), this);
    connect(sidebarToggle, &QAbstractButton::clicked, this, [this] { state_.setShowSidebar(!state_.showSidebar()); });
    top->addWidget(sidebarToggle);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new ThemedLabel(uiFont(19, QFont::DemiBold), Theme::textPrimary(), 1.0, this);
    title->setObjectName(QStringLiteral("scopeTitle"));
    title->setElided(true);
    title_ = title;
    auto* count = new ThemedLabel(uiFont(11.5), Theme::textSecondary(), 1.0, this);
    count->setObjectName(QStringLiteral("matchCount"));
    count_ = count;
    // Both take a new width at every step of a side column's slide; their text stays where it is.
    title_->setAttribute(Qt::WA_StaticContents);
    count_->setAttribute(Qt::WA_StaticContents);
    titles->addWidget(title_);
    titles->addWidget(count_);
    // The search field takes the room first; the title, cut with "…", takes what is left.
    top->addLayout(titles, 0);

    search_ = new SearchField(state_, this);
    top->addWidget(search_, 1);

    auto* brief = new PrimaryButton(QStringLiteral("wand.and.stars"), QStringLiteral("Design Brief"),
                                    PrimaryButton::Look::barCapsule(), this);
    brief->setObjectName(QStringLiteral("designBrief"));
    brief->setToolTip(QStringLiteral("Palette + AI style brief + moodboard export"));
    designBrief_ = brief;
    connect(brief, &QAbstractButton::clicked, this, [this] { state_.setBriefBoard(state_.currentBoard()); });
    top->addWidget(designBrief_);

    // The sort order's title on a plate; a press opens the menu of the four orders at once.
    auto* sort =
        new PrimaryButton(QStringLiteral("arrow.up.arrow.down"), QString(), PrimaryButton::Look::barPlate(), this);
    sort->setObjectName(QStringLiteral("sortButton"));
    sort->setPopupMode(QToolButton::InstantPopup);
    auto* sortMenu = new QMenu(sort);
    sortMenu->setObjectName(QStringLiteral("sortMenu"));
    auto* orders = new QActionGroup(sortMenu);
    orders->setExclusive(true);
    for (SortOrder order : allSortOrders) {
        QAction* item = sortMenu->addAction(sortTitle(order));
        item->setCheckable(true);
        item->setData(toString(order));
        orders->addAction(item);
        connect(item, &QAction::triggered, this, [this, order] { state_.setSort(order); });
    }
    sort->setMenu(sortMenu);
    auto showSort = [this, sort, orders] {
        sort->setText(sortTitle(state_.sort()));
        for (QAction* item : orders->actions())
            item->setChecked(item->data().toString() == toString(state_.sort()));
        sort->updateGeometry();
    };
    showSort();
    connect(&state_, &AppState::sortChanged, this, showSort);
    top->addWidget(sort);

    auto* toggle = new ViewModeToggle(state_, this);
    top->addWidget(toggle);

    auto* sync = headerButton("syncButton", QStringLiteral("arrow.triangle.2.circlepath"), 12.5,
                              QStringLiteral("Pull the latest bookmarks from X via the extension"), this);
    connect(sync, &QAbstractButton::clicked, this, [this] { state_.ingest().requestExtensionSync(); });
    top->addWidget(sync);

    auto* details = headerButton("detailsToggle", QStringLiteral("sidebar.trailing"), 13,
                                 QStringLiteral("Toggle details panel"), this);
    connect(details, &QAbstractButton::clicked, this, [this] { state_.setShowInspector(!state_.showInspector()); });
    top->addWidget(details);

    auto* under = new BackgroundUnder(this);
    for (QWidget* control : std::initializer_list<QWidget*>{search_, designBrief_, sort, toggle, sync, details})
        under->cover(control);
    // The header's controls are Tab stops (a click leaves the focus where it was).
    for (QWidget* control : std::initializer_list<QWidget*>{sidebarToggle, designBrief_, sort, toggle, sync, details})
        control->setFocusPolicy(Qt::TabFocus);

    auto* bottom = new QHBoxLayout;
    tabs_ = new PillPicker(this);
    tabs_->setObjectName(QStringLiteral("contentTabs"));
    // The tabs neither move nor change size when the header takes a new width: covering their area
    // and keeping their contents at their top left, they are left as they are instead of painted again.
    under->cover(tabs_);
    tabs_->setAttribute(Qt::WA_StaticContents);
    QList<PillPicker::Option> options;
    for (ContentTab tab : allContentTabs)
        options.append({QVariant(toString(tab)), tabTitle(tab)});
    tabs_->setOptions(options);
    tabs_->setSelection(toString(state_.contentTab()));
    connect(tabs_, &PillPicker::activated, this, [this](const QVariant& value) {
        if (const std::optional<ContentTab> tab = contentTabFromString(value.toString()))
            state_.setContentTab(*tab);
    });
    connect(&state_, &AppState::contentTabChanged, this,
            [this] { tabs_->setSelection(toString(state_.contentTab())); });
    bottom->addWidget(tabs_);
    bottom->addStretch(1);
    column_->addLayout(bottom);

    showScope();
    showCount();
    showPadding();
    connect(&state_, &AppState::sidebarSelectionChanged, this, &ContentHeader::showScope);
    connect(&state_, &AppState::boardsChanged, this, &ContentHeader::showScope);
    connect(&state_, &AppState::categoriesChanged, this, &ContentHeader::showScope);
    connect(&state_, &AppState::totalMatchingChanged, this, &ContentHeader::showCount);
    connect(&state_, &AppState::libraryErrorChanged, this, &ContentHeader::showCount);
    connect(&state_, &AppState::showSidebarChanged, this, &ContentHeader::showPadding);
}

void ContentHeader::showScope()
{
    title_->setText(scopeTitle(state_));
    designBrief_->setVisible(state_.currentBoard().has_value());
}

void ContentHeader::showCount()
{
    // A library that could not be opened has no count to tell.
    count_->setText(state_.libraryError() ? QString() : countText(state_.totalMatching()));
}

int ContentHeader::comfortableWidth() const
{
    const int searchMinimum = search_->minimumSizeHint().width();
    return layout()->minimumSize().width() + std::max(0, SearchField::usableWidth - searchMinimum);
}

void ContentHeader::showPadding()
{
    // The window keeps the desktop's title bar, so there is no hidden title bar to clear: the compact
    // top padding holds with the sidebar shown or hidden.
    column_->setContentsMargins(20, compactTopPadding, 20, 10);
}

void ContentHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background().resolve(this));
}

void ContentHeader::mousePressEvent(QMouseEvent* event)
{
    if (!startWindowDrag(this, event))
        PaintedWidget::mousePressEvent(event);
}

}   // namespace tallowpin
