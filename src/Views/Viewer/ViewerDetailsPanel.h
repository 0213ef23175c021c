#pragma once

#include "Models/Bookmark.h"
#include "Models/MediaItem.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace tallowpin {

class AppState;
class CategoryChip;
class AvatarView;
class FlowLayout;
class OnOpenTranslation;
class PanelButton;
class PanelStat;
class SymbolView;
class MiddleElidedLabel;
class ThumbnailImage;
class ThumbnailLoader;

// The dark details column at the right of the media viewer: a small preview of the shown item, the
// post text (translated on the device into the user's language), the link, the author, the category
// menu, tags, labels seen in the media, summary, text in image, transcript, the note, a reprocess
// button and the statistics, in a fixed dark palette whatever the appearance.
//
// It stays while the viewer steps: a new post re-seeds the note draft (saving nothing), collapses
// the text cards, shows the translation again and starts the on-open translation for that post.
class ViewerDetailsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double previewHeight = 130;
    static constexpr double previewMaxPixel = 500;
    static constexpr double noteMinHeight = 88;
    static constexpr double noteMaxHeight = 150;

    explicit ViewerDetailsPanel(AppState& state, QWidget* parent = nullptr);
    ViewerDetailsPanel(AppState& state, ThumbnailLoader& loader, QWidget* parent = nullptr);
    ~ViewerDetailsPanel() override;

    // The post of the shown item and the item (none when the viewer's index lies outside the media).
    void setContent(const Bookmark& bookmark, const std::optional<MediaItem>& media);
    const std::optional<Bookmark>& bookmark() const { return bookmark_; }

    // Local state.
    const QString& noteDraft() const { return noteDraft_; }
    bool showOriginal() const { return showOriginal_; }
    bool ocrExpanded() const { return ocrExpanded_; }
    bool transcriptExpanded() const { return transcriptExpanded_; }
    OnOpenTranslation& translation() const { return *translation_; }

    // One of the two collapsible text cards (text in image, transcript).
    struct TextCard {
        QWidget* section = nullptr;
        QLabel* title = nullptr;
        PanelButton* copy = nullptr;
        QLabel* text = nullptr;
        PanelButton* more = nullptr;
    };

    // Parts, for tests.
    QWidget* preview() const { return preview_; }
    QString badgeText() const;
    QWidget* postSection() const { return postSection_; }
    QLabel* postText() const { return postText_; }
    QWidget* bannerRow() const { return bannerRow_; }
    QLabel* bannerLabel() const { return bannerLabel_; }
    PanelButton* bannerButton() const { return bannerButton_; }
    QWidget* translatingRow() const { return translatingRow_; }
    MiddleElidedLabel* urlLabel() const { return urlLabel_; }
    PanelButton* copyLinkButton() const { return copyLink_; }
    QLabel* authorName() const { return authorName_; }
    QLabel* handleLabel() const { return handle_; }
    PanelButton* openButton() const { return open_; }
    PanelButton* categoryButton() const { return categoryButton_; }
    CategoryChip* categoryChip() const { return categoryChip_; }
    QLabel* uncategorizedLabel() const { return uncategorized_; }
    QWidget* captionRow() const { return captionRow_; }
    SymbolView* captionSymbol() const { return captionSymbol_; }
    QLabel* captionText() const { return captionText_; }
    QWidget* tagsSection() const { return tagsSection_; }
    QWidget* visionSection() const { return visionSection_; }
    QWidget* summarySection() const { return summarySection_; }
    const TextCard& ocrCard() const { return ocr_; }
    const TextCard& transcriptCard() const { return transcript_; }
    QPlainTextEdit* noteEditor() const { return note_; }
    PanelButton* reprocessButton() const { return reprocess_; }
    const QList<PanelStat*>& statLabels() const { return stats_; }
    QLabel* ageLabel() const { return age_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    QWidget* section(const QString& title, QWidget* body);
    TextCard textCard(const QString& title, bool monospaced, bool* expanded,
                      std::optional<QString> Bookmark::*member);
    void refresh();
    void refreshPreview();
    void refreshText();
    void refreshTextCard(const TextCard& card, const std::optional<QString>& text, bool expanded);
    void refreshChips(FlowLayout* flow, QList<QWidget*>& chips, const QStringList& texts, const QString& symbol);
    void fitNoteHeight();
    void chooseCategory();

    AppState& state_;
    ThumbnailLoader* loader_;
    OnOpenTranslation* translation_ = nullptr;

    std::optional<Bookmark> bookmark_;
    std::optional<MediaItem> media_;
    QString noteDraft_;
    bool showOriginal_ = false;
    bool ocrExpanded_ = false;
    bool transcriptExpanded_ = false;

    QScrollArea* scroll_ = nullptr;
    QWidget* preview_ = nullptr;
    ThumbnailImage* previewImage_ = nullptr;
    QLabel* badge_ = nullptr;
    QWidget* postSection_ = nullptr;
    QLabel* postText_ = nullptr;
    QWidget* bannerRow_ = nullptr;
    QLabel* bannerLabel_ = nullptr;
    PanelButton* bannerButton_ = nullptr;
    QWidget* translatingRow_ = nullptr;
    MiddleElidedLabel* urlLabel_ = nullptr;
    PanelButton* copyLink_ = nullptr;
    AvatarView* avatar_ = nullptr;
    QLabel* authorName_ = nullptr;
    QLabel* handle_ = nullptr;
    PanelButton* open_ = nullptr;
    PanelButton* categoryButton_ = nullptr;
    CategoryChip* categoryChip_ = nullptr;
    QLabel* uncategorized_ = nullptr;
    QWidget* captionRow_ = nullptr;
    SymbolView* captionSymbol_ = nullptr;
    QLabel* captionText_ = nullptr;
    QWidget* tagsSection_ = nullptr;
    FlowLayout* tagsFlow_ = nullptr;
    QList<QWidget*> tagChips_;
    QStringList shownTags_;
    QWidget* visionSection_ = nullptr;
    FlowLayout* visionFlow_ = nullptr;
    QList<QWidget*> visionChips_;
    QStringList shownLabels_;
    QWidget* summarySection_ = nullptr;
    QLabel* summary_ = nullptr;
    TextCard ocr_;
    TextCard transcript_;
    QPlainTextEdit* note_ = nullptr;
    PanelButton* reprocess_ = nullptr;
    QWidget* statsRow_ = nullptr;
    QList<PanelStat*> stats_;
    QLabel* age_ = nullptr;
};

} // namespace tallowpin
