// The sections below the first divider: category, tags, labels seen in the media, summary,
// recognised text, transcript, note, dates and language, and the bottom bar.
#include "Views/Inspector/DetailContent.h"

#include "App/AppState.h"
#include "Views/Components/CategoryCaptionText.h"
#include "Views/Components/CategoryChip.h"
#include "Views/Components/CategoryPickerMenuItems.h"
#include "Views/Components/FlowLayout.h"
#include "Views/Inspector/DetailContentParts.h"
#include "Views/Inspector/DetailLayout.h"
#include "Views/Inspector/InspectorRules.h"
#include "Views/Inspector/InspectorWidgets.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QHBoxLayout>

#include <functional>
#include <QMenu>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

// Fills a chip section with one chip per text (rebuilt only when the texts changed); a click hands
// the chip's text to `onClick`.
template <typename Chip>
void showChips(QWidget* section, QWidget* flow, QStringList& shown, const QStringList& texts, QObject* context,
               const std::function<void(const QString&)>& onClick)
{
    // Must precede the early return. On the first refresh of a post without tags, `texts` and
    // `shown` are both empty and count as equal, so this line alone hides the section with its
    // bare title.
    section->setHidden(texts.isEmpty());
    if (texts == shown)
        return;
    // The comparison above respects order, so going from "a, b" to "b, a" rebuilds the chips.
    // Remembering the new list here is what lets the next call with equal texts stop early and
    // keep the existing chips.
    shown = texts;
    DetailLayout::clear(flow->layout());
    for (const QString& text : texts) {
        auto* chip = new Chip(text);
        // The lambda holds its own copies of the callback and the text, because both are
        // references that may end before the click comes. `context` ends the connection when it is
        // destroyed.
        QObject::connect(chip, &Chip::clicked, context, [onClick, text] { onClick(text); });
        flow->layout()->addWidget(chip);
    }
}

} // namespace

// ---- category ----

QWidget* DetailContent::buildCategorySection()
{
    // The button carries a layout of its own with a chip, a plain text and a chevron. Chip and
    // text share one place: refreshCategory() shows exactly one of them. The caption row below is
    // separate and may be hidden entirely.
    categorySection_ = new QWidget;
    QVBoxLayout* layout = DetailLayout::stack(categorySection_, 7);
    layout->addWidget(sectionTitleLabel(QStringLiteral("Category")));

    categoryButton_ = new CategoryMenuButton;
    categoryButton_->setObjectName(QStringLiteral("categoryMenuButton"));
    auto* label = new QHBoxLayout(categoryButton_);
    label->setContentsMargins(10, 7, 10, 7);
    categoryChip_ = new CategoryChip;
    categoryText_ = new ThemedLabel(QString(), uiFont(12), Theme::textSecondary());
    categoryText_->setObjectName(QStringLiteral("categoryText"));
    auto* chevron = new SymbolView(QStringLiteral("chevron.up.chevron.down"), 9, Theme::textSecondary());
    // These widgets cover the button's face; unless they let mouse events through, a click on the
    // chip or the text would not reach the button and open the menu.
    for (QWidget* part : {static_cast<QWidget*>(categoryChip_), static_cast<QWidget*>(categoryText_),
                          static_cast<QWidget*>(chevron)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(categoryChip_);
    label->addWidget(categoryText_);
    label->addStretch(1);
    label->addWidget(chevron);
    // The button is the menu's parent and so deletes it; setMenu() alone does not transfer
    // ownership.
    categoryMenu_ = new QMenu(categoryButton_);
    categoryMenu_->setObjectName(QStringLiteral("categoryMenu"));
    connect(categoryMenu_, &QMenu::aboutToShow, this, &DetailContent::fillCategoryMenu);
    categoryButton_->setMenu(categoryMenu_);
    layout->addWidget(categoryButton_);

    captionRow_ = new QWidget;
    captionRow_->setObjectName(QStringLiteral("captionRow"));
    auto* caption = new QHBoxLayout(captionRow_);
    caption->setContentsMargins(0, 0, 0, 0);
    caption->setSpacing(4);
    captionSymbol_ = new SymbolView(QStringLiteral("sparkles"), 9, Theme::textSecondary(), 0.85);
    captionSymbol_->setObjectName(QStringLiteral("captionSymbol"));
    caption->addWidget(captionSymbol_);
    captionText_ = new ThemedLabel(QString(), uiFont(10.5), Theme::textSecondary(), 0.85);
    captionText_->setObjectName(QStringLiteral("captionText"));
    // A long caption (the unfiled post's invitation) wraps within the column instead of widening it.
    captionText_->setWordWrap(true);
    // An explicit minimum overrides the label's minimumSizeHint(), so a long word cannot hold the
    // column open. It is 1 because Qt treats a minimum of 0 as not set.
    captionText_->setMinimumWidth(1);
    caption->addWidget(captionText_, 1);
    // Keeps the symbol beside the first line when the caption wraps to several.
    caption->setAlignment(captionSymbol_, Qt::AlignTop);
    layout->addWidget(captionRow_);
    return categorySection_;
}

void DetailContent::fillCategoryMenu()
{
    // Built as it opens, from the tree and the post as they are then.
    categoryMenu_->clear();
    // The id is copied so that the choice goes to the post the menu was filled for, even if
    // bookmark_ has been replaced by the time an entry is picked.
    const QString id = bookmark_.id;
    CategoryPickerMenuItems::fill(*categoryMenu_, state_, bookmark_.categoryId,
                                  [this, id](const std::optional<QString>& categoryId) {
                                      // An empty optional is passed on as it is. Nothing is
                                      // redrawn here: the section changes at the next refresh.
                                      state_.setCategory(id, categoryId);
                                  });
}

// InspectorRules decides from the post and the current categories what to show: a category goes to
// the chip, otherwise its text goes to the label. It reads state_.categories() as well as the
// post, so a change to the categories needs a refresh() even when the post is the same.
void DetailContent::refreshCategory()
{
    const InspectorRules::CategoryDisplay display = InspectorRules::categoryDisplay(bookmark_, state_.categories());
    categoryChip_->setVisible(bool(display.category));
    categoryText_->setVisible(!display.category);
    if (display.category)
        categoryChip_->setCategory(*display.category);
    else
        categoryText_->setText(display.text);
    const std::optional<QString> caption = CategoryCaptionText::caption(bookmark_);
    // Without a caption the row is hidden and its old symbol and text stay in place unseen; they
    // are overwritten before the row is of use again.
    captionRow_->setVisible(bool(caption));
    if (caption) {
        captionSymbol_->setSymbol(InspectorRules::captionSymbol(bookmark_));
        captionText_->setText(*caption);
    }
}

// ---- tags and labels ----

QWidget* DetailContent::buildChipSection(const QString& title, QWidget** flow)
{
    // Shared by the tags and the media labels. It leaves the container empty; showChips() fills it
    // later and reaches the layout through the container.
    auto* section = new QWidget;
    QVBoxLayout* layout = DetailLayout::stack(section, 7);
    layout->addWidget(sectionTitleLabel(title));
    *flow = new QWidget;
    // The layout installs itself on the widget passed to it, which is why the next line can fetch
    // it with layout().
    new FlowLayout(5, *flow);
    (*flow)->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(*flow);
    return section;
}

// shownTags_ records what the chips show, apart from bookmark_.tags. It has to be separate:
// setBookmark() replaces bookmark_ before refreshing, so the post itself can no longer tell
// whether the tags changed.
void DetailContent::refreshTags()
{
    // The tag exactly as stored: no "#", no quotes, no filter prefix.
    showChips<TagChipButton>(tagsSection_, tagsFlow_, shownTags_, bookmark_.tags, this,
                             [this](const QString& tag) { state_.setSearchText(tag); });
}

// Works like refreshTags(), with its own record in shownLabels_, so a change of tags does not
// rebuild these chips.
void DetailContent::refreshVision()
{
    showChips<VisionLabelChip>(visionSection_, visionFlow_, shownLabels_, bookmark_.visionLabels, this,
                               [this](const QString& label) { state_.setSearchText(label); });
}

// ---- texts ----

QWidget* DetailContent::buildSummarySection()
{
    summarySection_ = new QWidget;
    QVBoxLayout* layout = DetailLayout::stack(summarySection_, 7);
    layout->addWidget(sectionTitleLabel(QStringLiteral("AI Summary")));
    summaryLabel_ = new ThemedLabel(QString(), uiFont(12), Theme::textSecondary());
    summaryLabel_->setObjectName(QStringLiteral("summaryText"));
    summaryLabel_->setWordWrap(true);
    summaryLabel_->setSelectable(true);
    // With an ignored horizontal size hint the label takes whatever width the column gives it and
    // wraps there, instead of asking for room for its text.
    summaryLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(summaryLabel_);
    return summarySection_;
}

void DetailContent::refreshSummary()
{
    // A missing summary and an empty one are treated alike: both hide the section, title included.
    const QString summary = bookmark_.summary.value_or(QString());
    summarySection_->setHidden(summary.isEmpty());
    // Setting the text again would drop a selection the user has made, so an unchanged summary is
    // left untouched.
    if (summaryLabel_->text() != summary)
        summaryLabel_->setText(summary);
}

// Serves both refresh() and the expand clicks. It passes both texts with their flags each time:
// after a click on the image text, ocrExpanded_ goes from false to true and the transcript is set
// again with its flag unchanged. Empty or missing texts hide their section but keep the flag.
void DetailContent::refreshCollapsibles()
{
    const QString ocr = bookmark_.ocrText.value_or(QString());
    ocrSection_->setHidden(ocr.isEmpty());
    ocrSection_->setText(ocr, ocrExpanded_);
    const QString transcript = bookmark_.transcript.value_or(QString());
    transcriptSection_->setHidden(transcript.isEmpty());
    transcriptSection_->setText(transcript, transcriptExpanded_);
}

// ---- note ----

QWidget* DetailContent::buildNoteSection()
{
    noteSection_ = new QWidget;
    QVBoxLayout* layout = DetailLayout::stack(noteSection_, 7);
    layout->addWidget(sectionTitleLabel(QStringLiteral("Note")));
    auto* box = new Surface(Theme::cardSecondary(), 8);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(9, 9, 9, 9);
    // The editor starts empty here; the constructor fills it through loadNote() after the first
    // refresh(). The handler below looks up bookmark_.id at each edit, so bookmark_ must already
    // be the new post when showPost() loads its note.
    noteEditor_ = new NoteEditor;
    noteEditor_->setObjectName(QStringLiteral("noteEditor"));
    // Every edit saves the whole draft at once, untrimmed; the state trims what it stores.
    connect(noteEditor_, &NoteEditor::edited, this, [this](const QString& draft) { state_.setNote(bookmark_.id, draft); });
    boxLayout->addWidget(noteEditor_);
    layout->addWidget(box);
    return noteSection_;
}

// ---- dates and language ----

QWidget* DetailContent::buildMetaSection()
{
    // Only an empty stack is made here; refreshMeta() creates the rows, since their number depends
    // on the post.
    metaSection_ = new QWidget;
    metaLayout_ = DetailLayout::stack(metaSection_, 5);
    return metaSection_;
}

// Reuses the existing labels as long as the number of rows is the same and rebuilds them all
// otherwise. Going from three rows to four clears the layout and creates four; going from four to
// four only sets texts, even if the rows now mean something else.
void DetailContent::refreshMeta()
{
    const QList<InspectorRules::MetaRow> rows = InspectorRules::metaRows(bookmark_);
    // The labels are found again by object name, so the names set below must match these two. Rows
    // are added in order, which makes entry i of each list belong to row i.
    QList<ThemedLabel*> values = metaSection_->findChildren<ThemedLabel*>(QStringLiteral("metaValue"));
    QList<ThemedLabel*> labels = metaSection_->findChildren<ThemedLabel*>(QStringLiteral("metaLabel"));
    if (values.size() != rows.size()) {
        DetailLayout::clear(metaLayout_);
        // The pointers found above belong to the rows just cleared, so both lists start empty and
        // are filled with the new labels.
        values.clear();
        labels.clear();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* label = new ThemedLabel(QString(), uiFont(11), Theme::textSecondary());
            label->setObjectName(QStringLiteral("metaLabel"));
            auto* value = new ThemedLabel(QString(), uiFont(11, QFont::Medium), Theme::textPrimary(), 0.85);
            value->setObjectName(QStringLiteral("metaValue"));
            layout->addWidget(label);
            // The stretch between them pushes label and value to opposite ends of the row.
            layout->addStretch(1);
            layout->addWidget(value);
            metaLayout_->addWidget(row);
            labels.append(label);
            values.append(value);
        }
    }
    // Runs for new and reused rows alike; new labels are created without text and get it here.
    // Both lists hold rows.size() entries at this point.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        labels[i]->setText(rows[i].label);
        values[i]->setText(rows[i].value);
    }
}

// ---- bottom bar ----

void DetailContent::refreshBottomBar()
{
    // The busy state is derived from the post each time and not stored here, so it changes only
    // when this runs again with an updated bookmark_.
    reprocessButton_->setBusy(InspectorRules::isAnalysing(bookmark_));
}

} // namespace tallowpin
