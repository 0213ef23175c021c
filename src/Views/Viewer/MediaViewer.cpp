/*
 * Shows the media of the post that AppState names as the viewer's target, on a dark stage with a
 * details panel beside it. A new target goes through syncPlayer, which replaces the player and
 * then calls refresh; changes to posts or categories call refresh alone, so a playing video goes
 * on. refresh updates the buttons, the surface and the panel, creating missing parts on demand,
 * and ends in layoutParts, which places them all. Showing the widget starts this chain, and hiding
 * it releases the player and the panel.
 */
#include "Views/Viewer/MediaViewer.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "App/MediaSave.h"
#include "Desktop/QtPlayerBackend.h"
#include "Media/ThumbnailLoader.h"
#include "Views/Components/Painting.h"
#include "Views/Components/Spinner.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/ThumbnailImage.h"
#include "Views/Components/AspectRect.h"
#include "Views/Details/InspectorRules.h"
#include "Views/Motion.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"
#include "Views/Viewer/PlayerLayerView.h"
#include "Views/Viewer/PlayerModel.h"
#include "Views/Viewer/VideoControlBar.h"
#include "Views/Viewer/ViewerDetailsPanel.h"
#include "Views/Viewer/ViewerGeometry.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tallowpin {

namespace {

constexpr QRgb stageColour = 0x161618;
// The 12 above the buttons, their height of 28 and 6 below them: 46 in all.
constexpr double topBarHeight = 12 + 28 + 6;
constexpr double barPadding = 14;
constexpr double barSpacing = 8;
constexpr double emptyBottomHeight = 18;
constexpr double arrowSide = 34;
constexpr double arrowPadding = 12;
constexpr int panelMotionMs = 250;

// The top bar's buttons on their faint circle, and the larger arrows at the sides.
SymbolButton::Look barLook()
{
    return SymbolButton::Look::overMedia(28, 0.75, 0.2, 0.08);
}

SymbolButton::Look arrowLook()
{
    return SymbolButton::Look::overMedia(arrowSide, 0.85, 0.2, 0.08);
}

}   // namespace

namespace {

// A widget that takes every left click inside it (a press and a release within its area).
class ClickArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    virtual void clicked() = 0;

    // Accepted whichever button it is. An ignored press would travel on to the parent widget, and
    // the surface's parent is the stage, where a left click closes the viewer.
    void mousePressEvent(QMouseEvent* event) override
    {
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Both ends must be the left button and the release must fall inside, so a press dragged
        // out of the area is no click. The press is cleared before clicked() runs.
        const bool click =
            pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        event->accept();
        if (click)
            clicked();
    }

private:
    bool pressed_ = false;
};

}   // namespace

// The stage's back layer: a click anywhere on it that no part above takes closes the viewer.
class MediaViewer::Stage : public ClickArea {
public:
    Stage(MediaViewer& viewer, QWidget* parent) : ClickArea(parent), viewer_(viewer) {}

protected:
    void clicked() override { viewer_.state_.closeViewer(); }
    // Covers a change of the stage's size from any cause; layoutParts calls layoutStage directly
    // as well.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        viewer_.layoutStage();
    }

private:
    MediaViewer& viewer_;
};

// The media area: the photo fitted at its stored ratio, the video picture, or the spinner. The
// whole area takes clicks, so a click beside a fitted photo does not close the viewer either.
class MediaViewer::Surface : public ClickArea {
public:
    Surface(MediaViewer& viewer, QWidget* parent) : ClickArea(parent), viewer_(viewer) {}

    void setRatio(double ratio)
    {
        ratio_ = ratio;
        place();
    }

    // Where the photo goes, inside the surface.
    QRectF photoRect() const { return AspectRect::fitted(QRectF(rect()), ratio_); }

    // Each part may be missing, since the parts are created on demand. The video view fills the
    // whole surface, the photo only its fitted rectangle, and the spinner keeps its size at the
    // centre. The closing update() is needed because the surface paints the shadow itself, and a
    // new ratio moves that shadow without any resize.
    void place()
    {
        if (viewer_.photo_)
            viewer_.photo_->setGeometry(photoRect().toAlignedRect());
        if (viewer_.playerView_)
            viewer_.playerView_->setGeometry(rect());
        if (viewer_.spinner_) {
            QRect box(QPoint(), viewer_.spinner_->size());
            box.moveCenter(rect().center());
            viewer_.spinner_->setGeometry(box);
        }
        update();
    }

protected:
    void clicked() override { viewer_.clickedSurface(); }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    void paintEvent(QPaintEvent*) override
    {
        // Stays empty when there is neither a visible photo nor a video view, as while the spinner
        // shows, and then no shadow is drawn. A hidden photo left from an earlier item does not
        // count.
        QRectF shadowed;
        if (viewer_.photo_ && viewer_.photo_->isVisibleTo(this))
            shadowed = photoRect();
        else if (viewer_.playerView_)
            shadowed = QRectF(rect());
        if (shadowed.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Paint::paintShadow(painter, shadowed, 8, withOpacity(Qt::black, 0.5), 30, QPointF(0, 8));
    }

private:
    MediaViewer& viewer_;
    // Holds until refreshSurface sets the ratio of the first item.
    double ratio_ = 4.0 / 3.0;
};

// Builds only the parts that stay for the viewer's whole life. The photo, spinner, video view,
// control bar and details panel are created by refresh when an item first needs them.
MediaViewer::MediaViewer(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), playerFactory_(QtPlayerBackend::factory())
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background of such a widget, so paintEvent has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);

    stage_ = new Stage(*this, this);
    surface_ = new Surface(*this, stage_);

    counter_ = new QLabel(stage_);
    counter_->setTextFormat(Qt::PlainText);
    // Clicks on the counter fall through to the stage and close the viewer, as they do beside it.
    counter_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont counterFont = uiFont(11.5, QFont::DemiBold);
    counterFont.setStyleHint(QFont::Monospace);
    counter_->setFont(counterFont);
    // Alpha runs from 0 to 255 here: 179 is about 70% white for the text and 20 about 8% for the
    // capsule.
    counter_->setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,179); background: rgba(255,255,255,20);"
                                           " padding: 4px 9px; border-radius: 11px; }"));

    saveButton_ = new SymbolButton(QStringLiteral("square.and.arrow.down"), 11.5, barLook(), stage_);
    saveButton_->setToolTip(QStringLiteral("Save media"));
    openButton_ = new SymbolButton(QStringLiteral("arrow.up.right"), 11.5, barLook(), stage_);
    openButton_->setToolTip(QStringLiteral("Open in X"));
    detailsButton_ = new SymbolButton(QStringLiteral("sidebar.trailing"), 11.5, barLook(), stage_);
    detailsButton_->setToolTip(QStringLiteral("Toggle details"));
    closeButton_ = new SymbolButton(QStringLiteral("xmark"), 11.5, barLook(), stage_);
    closeButton_->setToolTip(QStringLiteral("Close (Esc)"));

    previousArrow_ = new SymbolButton(QStringLiteral("chevron.left"), 14, arrowLook(), stage_);
    nextArrow_ = new SymbolButton(QStringLiteral("chevron.right"), 14, arrowLook(), stage_);

    connect(saveButton_, &QAbstractButton::clicked, this, [this] {
        // The item is looked up at the moment of the click, so the button needs no update when the
        // target changes.
        if (const std::optional<MediaItem> item = media())
            state_.saveMedia(*item);
    });
    connect(openButton_, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<Bookmark> post = bookmark())
            state_.posts().openInX(*post);
    });
    connect(detailsButton_, &QAbstractButton::clicked, this, &MediaViewer::toggleDetails);
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { state_.closeViewer(); });
    connect(previousArrow_, &QAbstractButton::clicked, this, [this] { state_.viewerStep(-1); });
    connect(nextArrow_, &QAbstractButton::clicked, this, [this] { state_.viewerStep(1); });

    // A hidden viewer can skip the change because showEvent syncs in any case. A signal that
    // leaves the target as it was does not rebuild the player, so playback is not restarted.
    connect(&state_, &AppState::viewerChanged, this, [this] {
        if (!isVisible())
            return;
        if (state_.viewer() != syncedTarget_)
            syncPlayer();
    });
    connect(&state_, &AppState::bookmarksChanged, this, [this] {
        if (isVisible())
            refresh();
    });
    connect(&state_, &AppState::categoriesChanged, this, [this] {
        if (isVisible())
            refresh();
    });
}

// When QWidget's destructor hides the widget, this class's hideEvent can no longer be reached, so
// a player still in use is torn down here.
MediaViewer::~MediaViewer()
{
    dropPlayer();
}

// Takes effect at the next syncPlayer; a player already running stays. With an empty factory no
// player is made, and playable media show the spinner.
void MediaViewer::setPlayerFactory(PlayerBackendFactory factory)
{
    playerFactory_ = std::move(factory);
}

// Only the address is kept, so the loader must outlive its use here. The photo and the panel were
// built with the previous loader and are deleted; refresh creates them again with the new one when
// the viewer is visible, otherwise the next showing does.
void MediaViewer::setThumbnailLoader(ThumbnailLoader& loader)
{
    loader_ = &loader;
    delete photo_;
    photo_ = nullptr;
    if (panel_)
        delete panel_.data();
    if (isVisible())
        refresh();
}

QWidget* MediaViewer::mediaSurface() const
{
    return surface_;
}

QWidget* MediaViewer::stage() const
{
    return stage_;
}

PlayerLayerView* MediaViewer::playerView() const
{
    return playerView_.data();
}

VideoControlBar* MediaViewer::controlBar() const
{
    return controlBar_.data();
}

ViewerDetailsPanel* MediaViewer::detailsPanel() const
{
    return panel_.data();
}

// Searches the list by id and returns a copy. Empty when the viewer has no target, or when the
// target's post is no longer among the bookmarks, so callers have to handle a post that vanishes
// while it is shown.
std::optional<Bookmark> MediaViewer::bookmark() const
{
    const std::optional<ViewerTarget>& target = state_.viewer();
    if (!target)
        return std::nullopt;
    for (const Bookmark& post : state_.bookmarks()) {
        if (post.id == target->bookmarkId)
            return post;
    }
    return std::nullopt;
}

std::optional<MediaItem> MediaViewer::media() const
{
    const std::optional<Bookmark> post = bookmark();
    if (!post)
        return std::nullopt;
    // bookmark() found a post, so the target is set. The index is still checked against the post
    // as it is now: index 2 in a post with two media gives nothing.
    const int index = state_.viewer()->mediaIndex;
    if (index < 0 || index >= post->media.size())
        return std::nullopt;
    return post->media.at(index);
}

bool MediaViewer::canStep(int delta) const
{
    return ViewerGeometry::canStep(state_.viewerItems(), state_.viewer(), delta);
}

void MediaViewer::dropPlayer()
{
    // The player goes before the views that show it, so it never draws into a picture that is gone.
    if (playerModel_) {
        playerModel_->teardown();
        playerModel_.reset();
    }
    // The pointers turn null when their widgets are deleted, which is how refreshSurface knows to
    // build new ones. Without a player both deletes do nothing, so repeated calls are harmless.
    delete controlBar_.data();
    delete playerView_.data();
}

// Replaces the player even if the target is unchanged, so callers that want playback to continue
// must compare with syncedTarget_ first. playerModel_ stays empty for a photo, for an item without
// a playable URL and when the factory returns null; refresh runs in each case.
void MediaViewer::syncPlayer()
{
    dropPlayer();
    syncedTarget_ = state_.viewer();
    if (const std::optional<MediaItem> item = media()) {
        if (const std::optional<QUrl> url = MediaSave::playableURL(*item)) {
            if (std::unique_ptr<PlayerBackend> player = playerFactory_ ? playerFactory_(*url) : nullptr)
                playerModel_ =
                    std::make_unique<PlayerModel>(std::move(player), item->type == QLatin1String("animated_gif"));
        }
    }
    refresh();
}

// The animation has to start before refresh: refreshPanel keeps a closing panel only while the
// animation runs, and in the other order it would delete the panel before it could slide out.
void MediaViewer::toggleDetails()
{
    showDetails_ = !showDetails_;
    animatePanel(showDetails_);
    refresh();
}

void MediaViewer::animatePanel(bool in)
{
    const double target = in ? 1.0 : 0.0;
    const int ms = Motion::duration(panelMotionMs);
    if (!panelMotion_) {
        panelMotion_ = new QVariantAnimation(this);
        panelMotion_->setEasingCurve(QEasingCurve::OutCubic);
        connect(panelMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            panelShown_ = value.toDouble();
            layoutParts();
        });
        // Reached at the natural end, not when stop() cuts the motion short. The panel is deleted
        // only if the details are still unwanted.
        connect(panelMotion_, &QVariantAnimation::finished, this, [this] {
            if (!showDetails_)
                delete panel_.data();
            layoutParts();
        });
    }
    panelMotion_->stop();
    // Without a duration the end state is applied at once, including the deletion that the
    // finished handler would otherwise do.
    if (ms <= 0) {
        panelShown_ = target;
        if (!in)
            delete panel_.data();
        layoutParts();
        return;
    }
    panelMotion_->setDuration(ms);
    // Starts from the present position, so a toggle halfway turns the panel round where it is:
    // closing at 0.4 runs from 0.4 to 0 without a jump.
    panelMotion_->setStartValue(panelShown_);
    panelMotion_->setEndValue(target);
    panelMotion_->start();
}

// Brings every part in line with AppState without replacing the player, so it may run as often as
// needed. layoutParts comes last because it depends on the counter's text, on which buttons are
// visible and on the parts created just before.
void MediaViewer::refresh()
{
    const std::optional<Bookmark> post = bookmark();
    const std::optional<MediaItem> item = media();
    const QList<ViewerTarget> items = state_.viewerItems();
    const std::optional<ViewerTarget>& target = state_.viewer();

    const QString counterText = ViewerGeometry::counterText(items, target);
    counter_->setText(counterText);
    counter_->setVisible(!counterText.isEmpty());
    counter_->adjustSize();

    saveButton_->setVisible(item.has_value());
    openButton_->setVisible(post.has_value());
    // Brighter on a stronger circle while the details show.
    detailsButton_->setLook(showDetails_ ? SymbolButton::Look::overMedia(28, 1.0, 0.2, 0.18) : barLook());
    previousArrow_->setEnabled(ViewerGeometry::canStep(items, target, -1));
    nextArrow_->setEnabled(ViewerGeometry::canStep(items, target, 1));

    refreshSurface(item);
    refreshPanel(post, item);
    layoutParts();
}

void MediaViewer::refreshSurface(const std::optional<MediaItem>& item)
{
    // One bar per player: it is bound to this model, and dropPlayer deletes both. Its parent is
    // the stage and not the surface, so it can sit below the media area. A child created after its
    // parent is shown stays hidden until show() is called.
    if (playerModel_ && !controlBar_) {
        controlBar_ = new VideoControlBar(*playerModel_, stage_);
        controlBar_->show();
    }
    // Happens when the post is gone or has no media at the index. Only the stage and its buttons
    // remain.
    if (!item) {
        surface_->hide();
        return;
    }
    surface_->show();
    const bool playable = MediaSave::isPlayable(*item);
    // A playable item has either its video view or, without a player, the spinner. The photo is
    // hidden and not deleted, ready for the next still picture.
    if (playable) {
        if (photo_)
            photo_->hide();
        if (playerModel_) {
            if (!playerView_) {
                playerView_ = new PlayerLayerView(*playerModel_, surface_);
                playerView_->show();
            }
            if (spinner_)
                spinner_->hide();
        } else {
            if (!spinner_) {
                // The large indicator over the media: an arc of 0.76 of its 48-point square.
                spinner_ = new Spinner(48 * 0.76, surface_, Spinner::Look::white);
                spinner_->setSide(48);
            }
            spinner_->show();
        }
    } else {
        if (spinner_)
            spinner_->hide();
        if (!photo_) {
            photo_ = new ThumbnailImage(loader_ ? *loader_ : *state_.viewServices().thumbnails, surface_);
            photo_->setAttribute(Qt::WA_TransparentForMouseEvents);
            // Drawn at its own ratio whatever box it is given; a post that stored no size takes the
            // ratio of the decoded picture once it is there.
            photo_->setAspectMode(Qt::KeepAspectRatio);
            // The picture may arrive long after this call, and its size is unknown until then.
            connect(photo_, &LoadedImageView::imageChanged, this, &MediaViewer::fitPhotoToImage);
        }
        photo_->setSource(item->localPath.value_or(QString()), item->url, photoMaxPixel);
        photo_->show();
    }
    surface_->setRatio(InspectorRules::tileAspect(*item));
    // setRatio has just put back the ratio derived from the item's data. For a picture that is
    // already there the decoded ratio must be applied again, or a mere refresh could change the
    // photo's shape.
    if (!playable)
        fitPhotoToImage();
}

void MediaViewer::fitPhotoToImage()
{
    const std::optional<MediaItem> item = media();
    // The picture can also arrive after the viewer has moved on to a video or lost its item; the
    // ratio is then left alone.
    if (!photo_ || !item || MediaSave::isPlayable(*item))
        return;
    // A stored size wins if both sides are present and positive. Otherwise the decoded picture
    // decides: 1200 by 800 gives 1.5, and an empty picture changes nothing.
    if (item->width && item->height && *item->width > 0 && *item->height > 0)
        return;
    const QSize pixels = photo_->image().size();
    if (!pixels.isEmpty())
        surface_->setRatio(double(pixels.width()) / double(pixels.height()));
}

void MediaViewer::refreshPanel(const std::optional<Bookmark>& post, const std::optional<MediaItem>& item)
{
    // The panel lives while the details are wanted or still sliding out, and never without a post.
    // A running slide keeps an existing panel but does not create one that is being dismissed.
    if (!post || (!showDetails_ && !(panelMotion_ && panelMotion_->state() == QAbstractAnimation::Running))) {
        delete panel_.data();
        return;
    }
    if (!panel_) {
        if (!showDetails_)
            return;
        panel_ = loader_ ? new ViewerDetailsPanel(state_, *loader_, this) : new ViewerDetailsPanel(state_, this);
        panel_->show();
    }
    panel_->setContent(*post, item);
}

// Only the stage changes width during the slide. The panel keeps its full width and starts at the
// stage's right edge, so at panelShown_ 0.5 about half of it lies beyond the viewer. In a viewer
// narrower than the panel's slot the stage shrinks to 0.
void MediaViewer::layoutParts()
{
    const double slot = panel_ ? std::round(panelWidth * panelShown_) : 0;
    const int stageWidth = std::max(0, width() - int(slot));
    stage_->setGeometry(0, 0, stageWidth, height());
    if (panel_)
        panel_->setGeometry(stageWidth, 0, int(panelWidth), height());
    // Needed even though the stage lays itself out on a resize: a new control bar or a hidden
    // button changes the layout while the stage keeps its size.
    layoutStage();
}

void MediaViewer::layoutStage()
{
    const double w = stage_->width();
    const double h = stage_->height();

    // Top bar: the counter at the leading end, the buttons at the trailing end.
    const double buttonTop = 12;
    if (counter_->isVisibleTo(stage_)) {
        const QSize size = counter_->sizeHint();
        // Centred on the row of buttons: a label 22 high starts at 12 + (28 - 22) / 2 = 15.
        counter_->setGeometry(int(barPadding), int(buttonTop + (28 - size.height()) / 2.0), size.width(),
                              size.height());
    }
    double x = w - barPadding;
    // Placed from the right edge inwards, close button first. On a stage 1000 wide with buttons of
    // 28, they start at 958, 922, 886 and 850; a hidden one is skipped and leaves no gap.
    for (SymbolButton* button : {closeButton_, detailsButton_, openButton_, saveButton_}) {
        if (!button->isVisibleTo(stage_))
            continue;
        x -= button->width();
        button->move(int(x), int(buttonTop));
        x -= barSpacing;
    }

    // Bottom area: the control bar with 4 above and 14 below, else an empty strip.
    double bottom = emptyBottomHeight;
    QSize barSize;
    if (controlBar_) {
        barSize = controlBar_->sizeHint();
        bottom = 4 + barSize.height() + 14;
    }
    // What is left between the bars, less 8: at a height of 700 with a control bar of 40, bottom
    // is 58 and the area is 700 - 46 - 58 - 8 = 588 high. On a tiny stage the sizes stop at 0
    // instead of turning negative.
    const QRectF area(sideInset, topBarHeight, std::max(0.0, w - 2 * sideInset),
                      std::max(0.0, h - topBarHeight - bottom - 8));
    surface_->setGeometry(area.toAlignedRect());
    if (controlBar_) {
        const double barY = h - bottom + 4;
        controlBar_->setGeometry(int((w - barSize.width()) / 2), int(barY), barSize.width(), barSize.height());
        controlBar_->raise();
    }

    const int arrowY = int((h - arrowSide) / 2);
    // Raised at the end of the layout, so the arrows stay above the surface and the control bar
    // wherever a small stage makes them overlap.
    previousArrow_->move(int(arrowPadding), arrowY);
    nextArrow_->move(int(w - arrowPadding - arrowSide), arrowY);
    previousArrow_->raise();
    nextArrow_->raise();
}

void MediaViewer::clickedSurface()
{
    // The keys come back to the viewer after an edit in the details panel.
    setFocus(Qt::MouseFocusReason);
    // Without a player, as with a photo, the click does nothing beyond taking the focus.
    if (playerModel_)
        playerModel_->togglePlay();
}

void MediaViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        state_.viewerStep(-1);
        event->accept();
        return;
    case Qt::Key_Right:
        state_.viewerStep(1);
        event->accept();
        return;
    case Qt::Key_Escape:
        state_.closeViewer();
        event->accept();
        return;
    // Space is used only when there is a player; otherwise the event is ignored and passes to the
    // parent widget.
    case Qt::Key_Space:
        if (playerModel_) {
            playerModel_->togglePlay();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    event->ignore();
}

void MediaViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. It must not restart the video or reopen a panel the user has closed.
    if (event->spontaneous())
        return;
    // Each opening starts with the details fully out and no slide. Both values are set before
    // syncPlayer, whose refresh creates and places the panel from them.
    showDetails_ = true;
    panelShown_ = 1.0;
    raise();
    setFocus(Qt::OtherFocusReason);
    syncPlayer();
}

void MediaViewer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Stopped before the panel is deleted, so no further step of the slide runs layoutParts on a
    // hidden viewer.
    if (panelMotion_)
        panelMotion_->stop();
    dropPlayer();
    delete panel_.data();
    syncedTarget_.reset();
}

void MediaViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void MediaViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Built from an RGB value this way, the colour is fully opaque, as WA_OpaquePaintEvent
    // demands.
    painter.fillRect(rect(), QColor(stageColour));
}

}   // namespace tallowpin
