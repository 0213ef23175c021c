#pragma once

#include "Models/Bookmark.h"
#include "Models/MediaItem.h"
#include "Views/Components/SymbolView.h"
#include "Views/Details/DetailContent.h"
#include "Views/Details/ViewerPanelParts.h"

#include <QList>
#include <QWidget>

#include <optional>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>

namespace tallowpin {

class AppState;
class ThumbnailLoader;

// The dark details column at the right of the media viewer: its "Details" header above the post's
// DetailContent in the viewer's compact dark setup, on the panel's own background with a faint line
// along its leading edge, in a fixed dark palette whatever the appearance.
//
// It stays while the viewer steps: a new post re-seeds the note draft (saving nothing), collapses
// the text cards, shows the translation again and starts the on-open translation for that post.
class ViewerDetailsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double panelWidth = 320;

    explicit ViewerDetailsPanel(AppState& state, QWidget* parent = nullptr);
    ViewerDetailsPanel(AppState& state, ThumbnailLoader& loader, QWidget* parent = nullptr);
    ~ViewerDetailsPanel() override;

    // The post of the shown item and the item (none when the viewer's index lies outside the media).
    void setContent(const Bookmark& bookmark, const std::optional<MediaItem>& media);
    const std::optional<Bookmark>& bookmark() const { return bookmark_; }
    DetailContent& content() const { return *content_; }

    // Local state.
    QString noteDraft() const { return content_->noteDraft(); }
    bool showOriginal() const { return content_->showOriginal(); }
    bool ocrExpanded() const { return content_->ocrExpanded(); }
    bool transcriptExpanded() const { return content_->transcriptExpanded(); }

    // One of the two collapsible text cards (text in image, transcript).
    struct TextCard {
        QWidget* section = nullptr;
        QAbstractButton* copy = nullptr;
        QLabel* text = nullptr;
        QAbstractButton* more = nullptr;
    };

    // Parts, for tests.
    QWidget* preview() const { return section("preview"); }
    QString badgeText() const;
    QWidget* postSection() const { return section("text"); }
    QLabel* postText() const { return part<QLabel>("postText"); }
    QWidget* bannerRow() const { return part<QWidget>("translationBanner"); }
    QLabel* bannerLabel() const { return part<QLabel>("bannerLabel"); }
    QAbstractButton* bannerButton() const { return part<QAbstractButton>("bannerButton"); }
    QWidget* translatingRow() const { return part<QWidget>("translatingRow"); }
    MiddleElidedLabel* urlLabel() const { return part<MiddleElidedLabel>("urlLabel"); }
    QAbstractButton* copyLinkButton() const { return part<QAbstractButton>("copyLinkButton"); }
    QLabel* authorName() const { return part<QLabel>("authorName"); }
    QLabel* handleLabel() const { return part<QLabel>("authorHandle"); }
    QAbstractButton* openButton() const { return part<QAbstractButton>("openButton"); }
    QAbstractButton* categoryButton() const { return part<QAbstractButton>("categoryMenuButton"); }
    Chip* categoryChip() const { return part<Chip>("categoryChip"); }
    QLabel* uncategorizedLabel() const { return part<QLabel>("categoryText"); }
    QWidget* captionRow() const { return part<QWidget>("captionRow"); }
    SymbolView* captionSymbol() const { return part<SymbolView>("captionSymbol"); }
    QLabel* captionText() const { return part<QLabel>("captionText"); }
    QWidget* tagsSection() const { return section("tags"); }
    QWidget* visionSection() const { return section("vision"); }
    QWidget* summarySection() const { return section("summary"); }
    TextCard ocrCard() const { return textCard("ocr"); }
    TextCard transcriptCard() const { return textCard("transcript"); }
    QPlainTextEdit* noteEditor() const { return part<QPlainTextEdit>("noteEditor"); }
    PrimaryButton* reprocessButton() const;
    QList<StatLabel*> statLabels() const;
    QLabel* ageLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    template <typename Part>
    Part* part(const char* name) const
    {
        return content_->findChild<Part*>(QLatin1String(name));
    }
    QWidget* section(const char* name) const { return part<QWidget>(name); }
    TextCard textCard(const char* name) const;

    AppState& state_;
    std::optional<Bookmark> bookmark_;
    DetailContent* content_ = nullptr;
};

}   // namespace tallowpin
