#pragma once

#include "App/ViewerTarget.h"
#include "Models/Bookmark.h"
#include "Models/MediaItem.h"
#include "Platform/PlayerBackend.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace tallowpin {

class AppState;
class PlayerLayerView;
class PlayerModel;
class ThumbnailImage;
class ThumbnailLoader;
class VideoControlBar;
class SymbolButton;
class ViewerDetailsPanel;
class Spinner;

// The full-window viewer of the loaded list's media: one photo, video or animated clip at a time on a
// dark stage, stepping through every media item of every loaded post, with a control bar for videos
// and the dark details panel of the shown post at its right. What it shows is always the state's
// viewer target; stepping and closing go through the state.
//
// The window shows it (covering its content) while the state has a viewer target. It takes the
// keyboard focus when shown: Left and Right step, Escape closes, Space plays or pauses a video (and
// passes on when there is none). A click on the empty stage closes; a click on the picture plays or
// pauses a video and does nothing on a photo.
class MediaViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr double panelWidth = 320;
    static constexpr double sideInset = 56;
    static constexpr double photoMaxPixel = 2600;

    explicit MediaViewer(AppState& state, QWidget* parent = nullptr);
    ~MediaViewer() override;

    // Where players come from (the application's Qt Multimedia one unless a test gives its own).
    void setPlayerFactory(PlayerBackendFactory factory);
    // The image loader of the photo and the panel (the application's unless a test gives its own).
    void setThumbnailLoader(ThumbnailLoader& loader);

    // The shown post and item, looked up afresh.
    std::optional<Bookmark> bookmark() const;
    std::optional<MediaItem> media() const;
    bool canStep(int delta) const;

    bool showDetails() const { return showDetails_; }
    PlayerModel* playerModel() const { return playerModel_.get(); }

    // Parts, for tests and for the window's tab order.
    QLabel* counter() const { return counter_; }
    SymbolButton* saveButton() const { return saveButton_; }
    SymbolButton* openButton() const { return openButton_; }
    SymbolButton* detailsButton() const { return detailsButton_; }
    SymbolButton* closeButton() const { return closeButton_; }
    SymbolButton* previousArrow() const { return previousArrow_; }
    SymbolButton* nextArrow() const { return nextArrow_; }
    QWidget* mediaSurface() const;
    ThumbnailImage* photo() const { return photo_; }
    Spinner* spinner() const { return spinner_; }
    PlayerLayerView* playerView() const;
    VideoControlBar* controlBar() const;
    ViewerDetailsPanel* detailsPanel() const;
    QWidget* stage() const;

    // Replaces the player for the shown item: the old one is torn down first.
    void syncPlayer();
    void toggleDetails();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Stage;
    class Surface;

    void dropPlayer();
    void refresh();
    void fitPhotoToImage();
    void refreshPanel(const std::optional<Bookmark>& bookmark, const std::optional<MediaItem>& media);
    void refreshSurface(const std::optional<MediaItem>& media);
    void layoutParts();
    void layoutStage();
    void clickedSurface();
    void animatePanel(bool in);

    AppState& state_;
    PlayerBackendFactory playerFactory_;
    ThumbnailLoader* loader_ = nullptr;
    std::unique_ptr<PlayerModel> playerModel_;
    std::optional<ViewerTarget> syncedTarget_;
    bool showDetails_ = true;
    double panelShown_ = 1.0;   // 0: out beyond the trailing edge, 1: fully in

    Stage* stage_ = nullptr;
    Surface* surface_ = nullptr;
    QLabel* counter_ = nullptr;
    SymbolButton* saveButton_ = nullptr;
    SymbolButton* openButton_ = nullptr;
    SymbolButton* detailsButton_ = nullptr;
    SymbolButton* closeButton_ = nullptr;
    SymbolButton* previousArrow_ = nullptr;
    SymbolButton* nextArrow_ = nullptr;
    ThumbnailImage* photo_ = nullptr;
    Spinner* spinner_ = nullptr;
    QPointer<PlayerLayerView> playerView_;
    QPointer<VideoControlBar> controlBar_;
    QPointer<ViewerDetailsPanel> panel_;
    QVariantAnimation* panelMotion_ = nullptr;
};

}   // namespace tallowpin
