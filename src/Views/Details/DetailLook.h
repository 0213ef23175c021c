#pragma once

#include "App/OnOpenTranslation.h"
#include "Views/Components/Chip.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/StatLabel.h"
#include "Views/Details/DetailContentParts.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Details/NoteEditor.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"

#include <QFont>
#include <QList>
#include <QMargins>
#include <QString>

#include <optional>

namespace tallowpin {

// How the details of a post look in one setup, and which sections they hold: one value made for the
// inspector column and one for the media viewer's dark panel. The sections read their sizes,
// spacings and inks from it; a section that only one setup has keeps its own.
struct DetailLook {
    // A line of text: its size, weight and ink.
    struct Type {
        double points = 12;
        QFont::Weight weight = QFont::Normal;
        DynamicColor ink = Theme::textSecondary();
        double opacity = 1.0;
    };
    // A symbol beside text: its size and ink.
    struct Symbol {
        double points = 9;
        DynamicColor ink = Theme::textSecondary();
        double opacity = 1.0;
    };
    // The sections, as the column shows them top to bottom.
    enum class Section {
        media,     // every media item as a tile
        preview,   // the one item the viewer shows
        text,
        link,   // the post's address with its copy button
        quoted,
        author,       // the author's row with the profile button
        authorCard,   // the author on a card with "Open", which opens the post
        stats,
        divider,
        category,
        tags,
        vision,
        summary,
        ocr,
        transcript,
        note,
        meta,        // dates and language
        reprocess,   // the reprocess button across the column
    };

    QList<Section> sections;
    // The bar of "Open in X" and the reprocess button below the column.
    bool bottomBar = true;
    // Drawn in the viewer panel's fixed dark palette (and so are the menus it opens), whatever the
    // appearance.
    bool darkPanel = false;
    // How the post's text is translated on opening: in the inspector as its owner and the settings
    // say; in the viewer for each post it steps to, from the start.
    OnOpenTranslation::Mode translation = OnOpenTranslation::Mode::perConfiguration;
    bool translatesFromStart = false;

    // The column: its fill (none: the panel behind paints it), margins, room between sections, and
    // whether it takes the height of its content.
    std::optional<DynamicColor> columnFill = Theme::card();
    QMargins columnMargins{16, 16, 16, 16};
    int columnSpacing = 16;
    bool columnFitsContent = false;

    // Section titles, and the room between a title and its body and between a section's rows.
    SectionTitleLook title;
    int sectionSpacing = 7;

    // The post's text: titled and set on a card in the viewer.
    std::optional<QString> textTitle;
    std::optional<DynamicColor> textCard;
    int textSpacing = 7;
    Type text{13, QFont::Normal, Theme::textPrimary()};
    // The rows below it: the translation banner and the spinner while translating.
    int textNoteSpacing = 6;
    Symbol translateSymbol;
    Type textNote{10.5};
    PrimaryButton::Look bannerButton = PrimaryButton::Look::inlineText(Theme::accentText(), 10.5, QFont::DemiBold);
    double spinnerDiameter = 10;

    double avatarSide = 34;

    int statsSpacing = 14;
    StatLabel::Look stat;
    // The counts end with the post's age, as of now.
    bool statsAge = false;
    Type age{10.5};

    // The category menu: its fill, its label row (below 0: the style's spacing; 0: its own height),
    // and "Categorizing…" for a post not yet analysed (else "Uncategorized" in any status).
    DynamicColor categoryFill = Theme::cardSecondary();
    double categoryFillOpacity = 1.0;
    int categorySpacing = -1;
    int categoryHeight = 0;
    Type categoryText{12};
    Symbol chevron;
    bool showsCategorizing = true;
    Symbol captionSymbol{9, Theme::textSecondary(), 0.85};
    Type captionText{10.5};
    Qt::Alignment captionSymbolAlignment = Qt::AlignTop;

    Chip::Look tags = Chip::Look::tag(true);
    Chip::Look vision = Chip::Look::mediaLabel();
    Type summary{12};

    CollapsibleText::Look collapsible = CollapsibleText::Look::inspector();
    // The copy buttons' help texts (none when empty) and the toast of a copied image text.
    QString ocrCopyTip = QStringLiteral("Copy image text");
    QString transcriptCopyTip = QStringLiteral("Copy transcript");
    QString ocrCopied = QStringLiteral("Image text copied");

    // The note editor on its fill.
    DynamicColor noteFill = Theme::cardSecondary();
    QMargins noteMargins{9, 9, 9, 9};
    NoteEditor::Look note = NoteEditor::Look::inspector();

    // The inspector column's details.
    static DetailLook inspector();
    // The viewer panel's: compact, in fixed dark colours.
    static DetailLook viewerPanel();
};

}   // namespace tallowpin
