#pragma once

#include "App/OnOpenTranslation.h"
#include "Models/Bookmark.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tallowpin {

class AppState;
class AvatarView;
class CategoryChip;
class ClampedLabel;
class CollapsibleText;
class MediaTile;
class NoteEditor;
class PlainButton;
class ReprocessButton;
class Spinner;
class Surface;
class SymbolView;
class ThemedLabel;

// Every field of one post in a scrolling column of sections, with the bar of "Open in X" and the
// reprocess button below it. It lives as long as one post is shown: a post with another id gets a new
// DetailContent, so the note draft, the expansion flags and the show-original flag start afresh; the
// same post replaced in place goes through setBookmark(), which keeps them. (A panel may also hand
// another post to showPost(), which starts afresh in the same way while keeping the widgets.) It translates the post's
// text into the user's language when it opens (OnOpenTranslation), while `translating` holds (the
// inspector is on screen).
class DetailContent : public QWidget {
    Q_OBJECT
public:
    DetailContent(AppState& state, const Bookmark& bookmark, bool translating = true, QWidget* parent = nullptr);
    ~DetailContent() override;

    const Bookmark& bookmark() const { return bookmark_; }
    // The same post as stored now; nothing when unchanged.
    void setBookmark(const Bookmark& bookmark);
    // Another post: everything starts as in a new view (flags off, the draft seeded from the post's
    // note, the column at its top; the previous post's translation goes on and is stored for it);
    // only the widgets are kept, which makes paging through posts cheap.
    void showPost(const Bookmark& bookmark);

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

private:
    void buildColumn();
    void buildBottomBar();

    // DetailContentSections.cpp: the post itself.
    QWidget* buildMediaSection();
    QWidget* buildTextSection();
    QWidget* buildQuotedSection();
    QWidget* buildAuthorSection();
    QWidget* buildStatsSection();
    void refreshMedia();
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
    void refreshCategory();
    void refreshTags();
    void refreshVision();
    void refreshSummary();
    void refreshCollapsibles();
    void refreshMeta();
    void refreshBottomBar();
    void fillCategoryMenu();

    AppState& state_;
    Bookmark bookmark_;
    bool ocrExpanded_ = false;
    bool transcriptExpanded_ = false;
    bool showOriginal_ = false;
    OnOpenTranslation translation_;

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QList<QWidget*> sections_;

    // media
    QWidget* mediaSection_ = nullptr;
    QList<MediaItem> shownMedia_;
    // text
    QWidget* textSection_ = nullptr;
    ThemedLabel* textLabel_ = nullptr;
    QWidget* bannerRow_ = nullptr;
    ThemedLabel* bannerLabel_ = nullptr;
    PlainButton* bannerButton_ = nullptr;
    QWidget* translatingRow_ = nullptr;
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
    PlainButton* profileButton_ = nullptr;
    // stats
    QWidget* statsSection_ = nullptr;
    QHBoxLayout* statsLayout_ = nullptr;
    // category
    QWidget* categorySection_ = nullptr;
    QToolButton* categoryButton_ = nullptr;
    QMenu* categoryMenu_ = nullptr;
    CategoryChip* categoryChip_ = nullptr;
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
    ReprocessButton* reprocessButton_ = nullptr;
};

} // namespace tallowpin
