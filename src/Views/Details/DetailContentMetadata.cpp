// The sections below the first divider: category, tags, labels seen in the media, summary,
// recognised text, transcript, note, dates and language, and the bottom bar (in the viewer's panel,
// the reprocess button inside the column).
#include "Views/Details/DetailContent.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "Views/Components/CategoryCaptionText.h"
#include "Views/Components/Chip.h"
#include "Views/Components/CategoryPickerMenuItems.h"
#include "Views/Components/FlowLayout.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Details/DetailContentParts.h"
#include "Views/Details/DetailLayout.h"
#include "Views/Details/InspectorRules.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Details/NoteEditor.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"
#include "Views/Details/ViewerPanelParts.h"

#include <QHBoxLayout>

#include <functional>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace tallowpin {

namespace {

// Fills a chip section with one chip per text (rebuilt only when the texts changed): "#" and the
// tag, or the symbol and the label. A click on a chip that answers one hands its text, as stored,
// to `onClick`.
void showChips(QWidget* section, QWidget* flow, QStringList& shown, const QStringList& texts, const Chip::Look& look,
               const QString& symbol, QObject* context, const std::function<void(const QString&)>& onClick)
{
    section->setHidden(texts.isEmpty());
    if (texts == shown)
        return;
    shown = texts;
    DetailLayout::clear(flow->layout());
    for (const QString& text : texts) {
        auto* chip = new Chip(look, symbol, symbol.isEmpty() ? QStringLiteral("#") + text : text);
        if (look.answersClicks)
            QObject::connect(chip, &Chip::clicked, context, [onClick, text] { onClick(text); });
        flow->layout()->addWidget(chip);
    }
}

}   // namespace

// ---- category ----

QWidget* DetailContent::buildCategorySection()
{
    auto* box = new QWidget;
    QVBoxLayout* layout = DetailLayout::stack(box, look_.sectionSpacing);

    categoryButton_ = new CategoryMenuButton(look_.categoryFill, look_.categoryFillOpacity);
    categoryButton_->setObjectName(QStringLiteral("categoryMenuButton"));
    auto* label = new QHBoxLayout(categoryButton_);
    label->setContentsMargins(10, 7, 10, 7);
    label->setSpacing(look_.categorySpacing);
    categoryChip_ = new Chip(Chip::Look::category());
    categoryChip_->setObjectName(QStringLiteral("categoryChip"));
    categoryText_ = typeLabel(look_.categoryText);
    categoryText_->setObjectName(QStringLiteral("categoryText"));
    const Look::Symbol& chevronSymbol = look_.chevron;
    auto* chevron = new SymbolView(QStringLiteral("chevron.up.chevron.down"), chevronSymbol.points, chevronSymbol.ink,
                                   chevronSymbol.opacity);
    for (QWidget* part :
         {static_cast<QWidget*>(categoryChip_), static_cast<QWidget*>(categoryText_), static_cast<QWidget*>(chevron)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(categoryChip_);
    label->addWidget(categoryText_);
    label->addStretch(1);
    label->addWidget(chevron);
    if (look_.categoryHeight > 0)
        categoryButton_->setFixedHeight(look_.categoryHeight);
    categoryMenu_ = new QMenu(categoryButton_);
    categoryMenu_->setObjectName(QStringLiteral("categoryMenu"));
    // A menu is a window of its own and takes no colours from the panel: the viewer's is dark as well.
    if (look_.darkPanel)
        ViewerPanelPalette::apply(*categoryMenu_);
    connect(categoryMenu_, &QMenu::aboutToShow, this, &DetailContent::fillCategoryMenu);
    categoryButton_->setMenu(categoryMenu_);
    layout->addWidget(categoryButton_);

    captionRow_ = new QWidget;
    captionRow_->setObjectName(QStringLiteral("captionRow"));
    auto* caption = new QHBoxLayout(captionRow_);
    caption->setContentsMargins(0, 0, 0, 0);
    caption->setSpacing(4);
    const Look::Symbol& symbol = look_.captionSymbol;
    captionSymbol_ = new SymbolView(QStringLiteral("sparkles"), symbol.points, symbol.ink, symbol.opacity);
    captionSymbol_->setObjectName(QStringLiteral("captionSymbol"));
    caption->addWidget(captionSymbol_);
    captionText_ = typeLabel(look_.captionText);
    captionText_->setObjectName(QStringLiteral("captionText"));
    // A long caption (the unfiled post's invitation) wraps within the column instead of widening it.
    captionText_->setWordWrap(true);
    captionText_->setMinimumWidth(1);
    caption->addWidget(captionText_, 1);
    if (look_.captionSymbolAlignment)
        caption->setAlignment(captionSymbol_, look_.captionSymbolAlignment);
    layout->addWidget(captionRow_);
    categorySection_ = titled(QStringLiteral("Category"), box);
    return categorySection_;
}

void DetailContent::fillCategoryMenu()
{
    // Built as it opens, from the tree and the post as they are then.
    categoryMenu_->clear();
    const QString id = bookmark_.id;
    CategoryPickerMenuItems::fill(
        *categoryMenu_, state_, bookmark_.categoryId,
        [this, id](const std::optional<QString>& categoryId) { state_.posts().setCategory(id, categoryId); });
}

void DetailContent::refreshCategory()
{
    // An open menu ticks the category the post has now.
    if (categoryMenu_->isVisible())
        fillCategoryMenu();
    InspectorRules::CategoryDisplay display = InspectorRules::categoryDisplay(bookmark_, state_.categories());
    // The viewer's panel has no "Categorizing…": a post filed nowhere is uncategorized in any status.
    if (!look_.showsCategorizing && !display.category)
        display.text = QStringLiteral("Uncategorized");
    categoryChip_->setVisible(bool(display.category));
    categoryText_->setVisible(!display.category);
    if (display.category)
        categoryChip_->setCategory(*display.category);
    else
        categoryText_->setText(display.text);
    const std::optional<QString> caption = CategoryCaptionText::caption(bookmark_);
    captionRow_->setVisible(bool(caption));
    if (caption) {
        captionSymbol_->setSymbol(InspectorRules::captionSymbol(bookmark_));
        captionText_->setText(*caption);
    }
}

// ---- tags and labels ----

QWidget* DetailContent::buildChipSection(const QString& title, QWidget** flow)
{
    *flow = new QWidget;
    new FlowLayout(5, *flow);
    (*flow)->layout()->setContentsMargins(0, 0, 0, 0);
    return titled(title, *flow);
}

void DetailContent::refreshTags()
{
    // The viewer's panel only shows them; the inspector's search for the tag exactly as stored: no
    // "#", no quotes, no filter prefix.
    showChips(tagsSection_, tagsFlow_, shownTags_, bookmark_.tags, look_.tags, QString(), this,
              [this](const QString& tag) { state_.setSearchText(tag); });
}

void DetailContent::refreshVision()
{
    showChips(visionSection_, visionFlow_, shownLabels_, bookmark_.visionLabels, look_.vision, QStringLiteral("eye"),
              this, [this](const QString& label) { state_.setSearchText(label); });
}

// ---- texts ----

QWidget* DetailContent::buildSummarySection()
{
    summaryLabel_ = typeLabel(look_.summary);
    summaryLabel_->setObjectName(QStringLiteral("summaryText"));
    summaryLabel_->setWordWrap(true);
    summaryLabel_->setSelectable(true);
    summaryLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summarySection_ = titled(QStringLiteral("AI Summary"), summaryLabel_);
    return summarySection_;
}

void DetailContent::refreshSummary()
{
    const QString summary = bookmark_.summary.value_or(QString());
    summarySection_->setHidden(summary.isEmpty());
    if (summaryLabel_->text() != summary)
        summaryLabel_->setText(summary);
}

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
    auto* box = new Surface(look_.noteFill, 8);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(look_.noteMargins);
    noteEditor_ = new NoteEditor(look_.note);
    noteEditor_->setObjectName(QStringLiteral("noteEditor"));
    // Every edit saves the whole draft at once, untrimmed; the state trims what it stores. A view
    // that holds no post yet (the viewer's panel before its first post) saves nothing.
    connect(noteEditor_, &NoteEditor::edited, this, [this](const QString& draft) {
        if (!bookmark_.id.isEmpty())
            saveNote(draft);
    });
    boxLayout->addWidget(noteEditor_);
    noteSection_ = titled(QStringLiteral("Note"), box);
    return noteSection_;
}

void DetailContent::loadNote()
{
    noteBase_ = bookmark_.note.value_or(QString());
    noteEditor_->load(noteBase_);
}

void DetailContent::followStoredNote()
{
    const QString stored = bookmark_.note.value_or(QString());
    // The editor's own saves come back as the note it holds: only a change made elsewhere gets past.
    if (stored == noteBase_)
        return;
    const QString draft = noteEditor_->toPlainText();
    const InspectorRules::NoteRebase next = InspectorRules::rebaseNote(noteBase_, draft, stored);
    noteBase_ = stored;
    if (next.text != draft) {
        // Taking the stored note in is not an edit; the cursor keeps its place in the text around it.
        const qsizetype cursorAt = InspectorRules::followCursor(draft, next.text, noteEditor_->textCursor().position());
        {
            const QSignalBlocker quiet(noteEditor_);
            noteEditor_->setPlainText(next.text);
            QTextCursor cursor = noteEditor_->textCursor();
            cursor.setPosition(int(cursorAt));
            noteEditor_->setTextCursor(cursor);
        }
        noteEditor_->fit();
    }
    if (next.save)
        saveNote(next.text);
}

void DetailContent::saveNote(const QString& draft)
{
    // What the editor saves is the post's note from now on, as the state stores it.
    noteBase_ = draft.trimmed();
    state_.posts().setNote(bookmark_.id, draft);
}

// ---- dates and language ----

QWidget* DetailContent::buildMetaSection()
{
    metaSection_ = new QWidget;
    metaLayout_ = DetailLayout::stack(metaSection_, 5);
    return metaSection_;
}

void DetailContent::refreshMeta()
{
    if (!metaSection_)
        return;
    const QList<InspectorRules::MetaRow> rows = InspectorRules::metaRows(bookmark_);
    QList<ThemedLabel*> values = metaSection_->findChildren<ThemedLabel*>(QStringLiteral("metaValue"));
    QList<ThemedLabel*> labels = metaSection_->findChildren<ThemedLabel*>(QStringLiteral("metaLabel"));
    if (values.size() != rows.size()) {
        DetailLayout::clear(metaLayout_);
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
            layout->addStretch(1);
            layout->addWidget(value);
            metaLayout_->addWidget(row);
            labels.append(label);
            values.append(value);
        }
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        labels[i]->setText(rows[i].label);
        values[i]->setText(rows[i].value);
    }
}

// ---- reprocessing ----

QWidget* DetailContent::buildReprocessSection()
{
    reprocessWide_ = new PrimaryButton(QStringLiteral("sparkles"), QStringLiteral("Reprocess with AI"),
                                       ViewerPanelPalette::reprocessLook());
    reprocessWide_->setToolTip(QStringLiteral("Re-runs OCR, category, tags and summary for this post"));
    connect(reprocessWide_, &QAbstractButton::clicked, this, [this] { state_.posts().reclassify(bookmark_.id); });
    return reprocessWide_;
}

void DetailContent::refreshReprocess()
{
    const bool busy = InspectorRules::isAnalysing(bookmark_);
    if (reprocessButton_)
        reprocessButton_->setBusy(busy);
    if (reprocessWide_) {
        // The title first: the spinner takes the symbol's place beside it.
        reprocessWide_->setText(busy ? QStringLiteral("Processing…") : QStringLiteral("Reprocess with AI"));
        reprocessWide_->setBusy(busy);
    }
}

}   // namespace tallowpin
