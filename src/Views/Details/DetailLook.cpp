/*
 * Makes the two setups of the post details, one for the inspector column and one for the media
 * viewer's dark panel. Both start from a default DetailLook, whose member values already describe
 * the inspector, so the inspector adds only its section order. The viewer's panel overrides nearly
 * everything else with smaller sizes and colours from ViewerPanelPalette. A changed default
 * therefore alters the inspector, and reaches the viewer only where it is not overridden.
 */
#include "Views/Details/DetailLook.h"

#include "Views/Details/ViewerPanelParts.h"
#include "Views/UiFont.h"

namespace tallowpin {

DetailLook DetailLook::inspector()
{
    DetailLook look;
    using S = Section;
    // The order of this list is the order on screen, and divider appears twice to set off two
    // groups.
    look.sections = {S::media,  S::text,    S::quoted, S::author,     S::stats, S::divider, S::category, S::tags,
                     S::vision, S::summary, S::ocr,    S::transcript, S::note,  S::divider, S::meta};
    return look;
}

DetailLook DetailLook::viewerPanel()
{
    using namespace ViewerPanelPalette;
    const DynamicColor& white = fixedWhite();
    // The same colour is given for both variants, so this ink does not change with the appearance.
    const DynamicColor secondaryInk{secondary(), secondary()};

    DetailLook look;
    using S = Section;
    look.sections = {S::preview, S::text, S::link,       S::authorCard, S::category,  S::tags, S::vision,
                     S::summary, S::ocr,  S::transcript, S::note,       S::reprocess, S::stats};
    // Without the bar, its two actions move into the column: the authorCard section opens the post
    // and the reprocess section has the other button.
    look.bottomBar = false;
    look.darkPanel = true;
    look.translation = OnOpenTranslation::Mode::perPost;
    look.translatesFromStart = true;

    look.columnFill.reset();
    look.columnMargins = QMargins(16, 0, 16, 16);
    look.columnSpacing = 14;
    look.columnFitsContent = true;

    look.title = titleLook();
    look.sectionSpacing = 5;

    look.textTitle = QStringLiteral("Post");
    look.textCard = fieldFill();
    look.textSpacing = 8;
    look.text = {11.5, QFont::Normal, white, 0.88};
    look.textNoteSpacing = 5;
    look.translateSymbol = {8.5, secondaryInk};
    look.textNote = {10, QFont::Normal, white, 0.55};
    look.bannerButton = linkLook(10);
    look.spinnerDiameter = 9;

    look.avatarSide = 32;

    look.statsSpacing = 10;
    look.stat = statLook();
    look.statsAge = true;
    look.age = {10.5, QFont::Normal, white, 0.55};

    look.categoryFill = white;
    look.categoryFillOpacity = 0.07;
    look.categorySpacing = 6;
    // As high as the other fields of the panel, whatever the chip inside.
    look.categoryHeight = 32;
    look.categoryText = {11.5, QFont::Normal, white, 0.55};
    look.chevron = {8.5, secondaryInk};
    look.showsCategorizing = false;
    look.captionSymbol = {8.5, secondaryInk};
    look.captionText = {10, QFont::Normal, white, 0.55};
    look.captionSymbolAlignment = {};

    // The panel's chips only show the tags and labels.
    look.tags = chipLook();
    look.vision = chipLook();
    look.summary = {11.5, QFont::Normal, white, 0.8};

    // A reference, so the assignments below land in look itself; a copy would be lost on return.
    // The same goes for note further down.
    CollapsibleText::Look& collapsible = look.collapsible;
    collapsible.spacing = 5;
    collapsible.headerSpacing = 4;
    collapsible.title = titleLook();
    collapsible.copy = copyLook();
    collapsible.copyPoints = 9;
    collapsible.fill = fieldFill();
    collapsible.font = uiFont(10.5);
    collapsible.monospacedFont = monospacedFont(10.5);
    collapsible.ink = white;
    collapsible.inkOpacity = 0.75;
    collapsible.expand = linkLook(10.5);
    // The panel's copy buttons have no help text; its toasts name the card.
    look.ocrCopyTip.clear();
    look.transcriptCopyTip.clear();
    look.ocrCopied = QStringLiteral("Text in image copied");

    look.noteFill = fieldFill();
    look.noteMargins = QMargins(5, 0, 5, 0);
    NoteEditor::Look& note = look.note;
    note.points = 11.5;
    // The line limits are left wide open, so the height is bounded by minHeight and maxHeight, 88
    // to 150.
    note.minLines = 0;
    note.maxLines = QWIDGETSIZE_MAX;
    note.padding = 8;
    note.minHeight = 88;
    note.maxHeight = 150;
    note.documentMargin = 4;
    note.ink = white;
    note.inkOpacity = 0.9;
    // The placeholder as the style sheet draws it: the text's colour at half its opacity.
    note.placeholder = white;
    // The ink's 0.9 is about 230 of 255, and half of that is 115, or roughly 0.45.
    note.placeholderOpacity = 115.0 / 255.0;
    note.inkInStyleSheet = true;
    return look;
}

}   // namespace tallowpin
