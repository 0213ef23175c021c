#pragma once

#include "App/OnOpenTranslation.h"
#include "Models/Bookmark.h"
#include "Models/MediaItem.h"
#include "Views/Details/DetailLook.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QAbstractButton;

namespace tallowpin {

class AppState;
class AvatarView;
class Chip;
class ClampedLabel;
class CollapsibleText;
class MediaTile;
class MediaPreview;
class MiddleElidedLabel;
class NoteEditor;
class PrimaryButton;
class Spinner;
class StatLabel;
class Surface;
class SymbolButton;
class SymbolView;
class ThemedLabel;
class ThumbnailLoader;

// Every field of one post in a scrolling column of sections, with the bar of "Open in X" and the
// reprocess button below it. It lives as long as one post is shown: a post with another id gets a new
// DetailContent, so the note draft, the expansion flags and the show-original flag start afresh; the
// same post replaced in place goes through setBookmark(), which keeps them (the draft takes in a note
// changed elsewhere, keeping what was typed since). (A panel may also hand
// another post to showPost(), which starts afresh in the same way while keeping the widgets.) It translates the post's
// text into the user's language when it opens (OnOpenTranslation), while `translating` holds (the
// inspector is on screen).
//
// The media viewer shows the same sections in its compact dark panel (Setup::viewerPanel): a preview
// of the shown item in place of every media item, the text titled and on a card, the link, the author
// on a card with "Open", the analysis sections, a full-width reprocess button and the counts with the
// post's age last; no quoted post, no dates and no bottom bar. That panel keeps one DetailContent while
// the viewer steps through posts (showPost()). Each setup is a Look (DetailLook), which says which
// sections are shown and how they look.
class DetailContent : public QWidget {
    Q_OBJECT
public:
    enum class Setup {
        inspector,
        viewerPanel,   // compact, in fixed dark colours whatever the appearance
    };
    using Look = DetailLook;

    DetailContent(AppState& state, const Bookmark& bookmark, bool translating = true, QWidget* parent = nullptr);
    DetailContent(AppState& state, ThumbnailLoader& loader, Setup setup, const Bookmark& bookmark,
                  QWidget* parent = nullptr);
    ~DetailContent() override;

    const Bookmark& bookmark() const { return bookmark_; }
    // The same post as stored now; nothing when unchanged.
    void setBookmark(const Bookmark& bookmark);
    // Another post: everything starts as in a new view (flags off, the draft seeded from the post's
    // note, the column at its top; the previous post's translation goes on and is stored for it);
    // only the widgets are kept, which makes paging through posts cheap.
    void showPost(const Bookmark& bookmark);

    Setup setup() const { return setup_; }
    const Look& look() const { return look_; }
    // The media item the viewer shows (none: its index lies outside the post's media); the inspector
    // shows every item and has no use for it.
    void setShownMedia(const std::optional<MediaItem>& item);

    // The view goes away; a translation under way still stores its outcome for its post.
    void leave();
    // Whether the post is translated on opening: off while the inspector is not on screen.
    void setTranslating(bool translating);

    // Draws every section again from the post and the state (after the categories changed, say).
    void refresh();

    // The names of the sections shown, top to bottom ("media", "text", ..., "divider", "meta").
    QStringList visibleSections() const;

    bool showOriginal() const { return showOriginal_; }
    bool ocrExpanded() const { return ocrExpanded_; }
    bool transcriptExpanded() const { return transcriptExpanded_; }
    QString noteDraft() const;
    const OnOpenTranslation& translation() const { return translation_; }

    // The counts shown, left to right, and the post's age after them (none without a date; only in
    // the viewer's panel).
    QList<StatLabel*> statLabels() const;
    ThemedLabel* ageLabel() const { return ageLabel_; }

private:
    void build();
    // A titled section: the upper-cased title above the body.
    QWidget* titled(const QString& title, QWidget* body);
    void buildColumn();
    QWidget* buildSection(Look::Section section);
    void buildBottomBar();
    // A label of the look's type.
    static ThemedLabel* typeLabel(const Look::Type& type, const QString& text = QString());

    // DetailContentSections.cpp: the post itself.
    QWidget* buildMediaSection();
    QWidget* buildPreviewSection();
    QWidget* buildTextSection();
    QWidget* buildLinkSection();
    QWidget* buildQuotedSection();
    QWidget* buildAuthorSection();
    QWidget* buildAuthorCard();
    QWidget* buildStatsSection();
    void refreshMedia();
    void refreshPreview();
    void refreshText();
    void refreshQuoted();
    void refreshAuthor();
    void refreshStats();
    void openProfile();
    void openQuoted();

    // DetailContentMetadata.cpp: what the application knows and the user adds.
    QWidget* buildCategorySection();
    QWidget* buildChipSection(const QString& title, QWidget** flow);
    QWidget* buildSummarySection();
    QWidget* buildNoteSection();
    QWidget* buildMetaSection();
    QWidget* buildReprocessSection();
    void refreshCategory();
    void refreshTags();
    void refreshVision();
    void refreshSummary();
    void refreshCollapsibles();
    void refreshMeta();
    void refreshReprocess();
    void fillCategoryMenu();
    void loadNote();
    // The note as stored now, taken into the editor without losing what was typed since (see
    // InspectorRules::rebaseNote); typing laid onto a note changed elsewhere is saved.
    void followStoredNote();
    // Saves the whole draft, untrimmed; the state trims what it stores.
    void saveNote(const QString& draft);
    // The post with the whole text read for it, when the list holds its text cut and that text is the
    // beginning of the one read.
    Bookmark withWholeText(Bookmark bookmark) const;
    // For a post shown with its text cut: reads the whole text once and shows it.
    void askWholeText();
    // Hands the post to the translation, only once its whole text is here.
    void showToTranslation();

    AppState& state_;
    ThumbnailLoader& loader_;
    Setup setup_;
    Look look_;
    Bookmark bookmark_;
    std::optional<MediaItem> shownItem_;
    bool ocrExpanded_ = false;
    bool transcriptExpanded_ = false;
    bool showOriginal_ = false;
    // The stored note the editor last took in or saved: what the user typed since is the difference.
    QString noteBase_;
    // The whole text of the post shown, read for it because the list holds it cut; the id of a read
    // on its way.
    std::optional<std::pair<QString, QString>> wholeText_;
    QString askedWholeText_;
    OnOpenTranslation translation_;

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QList<QWidget*> sections_;

    // media
    QWidget* mediaSection_ = nullptr;
    QList<MediaItem> shownMedia_;
    MediaPreview* preview_ = nullptr;
    // text
    QWidget* textSection_ = nullptr;
    ThemedLabel* textLabel_ = nullptr;
    QWidget* bannerRow_ = nullptr;
    ThemedLabel* bannerLabel_ = nullptr;
    QAbstractButton* bannerButton_ = nullptr;
    QWidget* translatingRow_ = nullptr;
    // link
    MiddleElidedLabel* urlLabel_ = nullptr;
    // quoted
    Surface* quotedSection_ = nullptr;
    AvatarView* quotedAvatar_ = nullptr;
    ThemedLabel* quotedName_ = nullptr;
    ThemedLabel* quotedHandle_ = nullptr;
    ClampedLabel* quotedText_ = nullptr;
    // author
    QWidget* authorSection_ = nullptr;
    AvatarView* authorAvatar_ = nullptr;
    ThemedLabel* authorName_ = nullptr;
    ThemedLabel* authorHandle_ = nullptr;
    QAbstractButton* profileButton_ = nullptr;
    // stats
    QWidget* statsSection_ = nullptr;
    QHBoxLayout* statsLayout_ = nullptr;
    QList<StatLabel*> statLabels_;
    ThemedLabel* ageLabel_ = nullptr;
    // category
    QWidget* categorySection_ = nullptr;
    QToolButton* categoryButton_ = nullptr;
    QMenu* categoryMenu_ = nullptr;
    Chip* categoryChip_ = nullptr;
    ThemedLabel* categoryText_ = nullptr;
    QWidget* captionRow_ = nullptr;
    SymbolView* captionSymbol_ = nullptr;
    ThemedLabel* captionText_ = nullptr;
    // chips
    QWidget* tagsSection_ = nullptr;
    QWidget* tagsFlow_ = nullptr;
    QStringList shownTags_;
    QWidget* visionSection_ = nullptr;
    QWidget* visionFlow_ = nullptr;
    QStringList shownLabels_;
    // texts
    QWidget* summarySection_ = nullptr;
    ThemedLabel* summaryLabel_ = nullptr;
    CollapsibleText* ocrSection_ = nullptr;
    CollapsibleText* transcriptSection_ = nullptr;
    // note
    QWidget* noteSection_ = nullptr;
    NoteEditor* noteEditor_ = nullptr;
    // dates and language
    QWidget* metaSection_ = nullptr;
    QVBoxLayout* metaLayout_ = nullptr;
    // bottom bar
    Surface* bottomBar_ = nullptr;
    SymbolButton* reprocessButton_ = nullptr;
    PrimaryButton* reprocessWide_ = nullptr;
};

}   // namespace tallowpin
