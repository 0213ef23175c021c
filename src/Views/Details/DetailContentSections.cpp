// The sections that show the post itself: media (or the viewer's preview), text with its translation,
// the link, quoted post, author and counts.
#include "Views/Details/DetailContent.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "Platform/Platform.h"
#include "Views/Components/AvatarView.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/Spinner.h"
#include "Views/Components/StatLabel.h"
#include "Views/Details/DetailContentParts.h"
#include "Views/Details/DetailLayout.h"
#include "Views/Details/InspectorRules.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Motion.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"
#include "Views/UiFont.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/ViewText.h"
#include "Views/Details/ViewerPanelParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tallowpin {

// ---- media ----

QWidget* DetailContent::buildMediaSection()
{
    // Only an empty column is made here; the tiles come from refreshMedia once there is a post to
    // show.
    mediaSection_ = new QWidget;
    DetailLayout::stack(mediaSection_, 8);
    return mediaSection_;
}

// Rebuilds the tiles only when the media list differs from the one last shown, so a refresh for
// another reason, such as a changed note, keeps the existing tiles. Does nothing when
// buildMediaSection has not run.
void DetailContent::refreshMedia()
{
    if (!mediaSection_)
        return;
    // Set before the comparison below: for a first post without media the list equals the still
    // empty shownMedia_, and the early return would otherwise leave an empty section visible with
    // its spacing.
    mediaSection_->setHidden(bookmark_.media.isEmpty());
    if (bookmark_.media == shownMedia_)
        return;
    shownMedia_ = bookmark_.media;
    DetailLayout::clear(mediaSection_->layout());
    for (const MediaItem& item : bookmark_.media) {
        auto* tile = new MediaTile(item, loader_);
        tile->setObjectName(QStringLiteral("mediaTile"));
        // The item is captured by value because the tile outlives the loop. Its index is looked up
        // at click time in the current bookmark_, and an item no longer in the list opens nothing.
        connect(tile, &MediaTile::clicked, this, [this, item] {
            if (const std::optional<int> index = InspectorRules::viewerIndex(bookmark_, item))
                state_.openViewer(bookmark_, *index);
        });
        mediaSection_->layout()->addWidget(tile);
    }
}

// The viewer's preview: only the shown item, under its badge; nothing without one.
QWidget* DetailContent::buildPreviewSection()
{
    // The preview starts without an item; refreshPreview hands it one.
    preview_ = new MediaPreview(loader_);
    return preview_;
}

// Follows shownItem_ rather than the post's media list. Without an item the preview is hidden and
// keeps its last content, which the next item replaces. Does nothing when buildPreviewSection has
// not run.
void DetailContent::refreshPreview()
{
    if (!preview_)
        return;
    preview_->setHidden(!shownItem_);
    if (shownItem_)
        preview_->setItem(*shownItem_);
}

// ---- text ----

QWidget* DetailContent::buildTextSection()
{
    // The viewer's panel titles the text and sets it on a card.
    QWidget* body = look_.textCard ? new Surface(*look_.textCard, 9) : new QWidget;
    // The stack has no margins of its own, so bare text lines up with the column's edges; only a
    // card needs the inset set below.
    QVBoxLayout* layout = DetailLayout::stack(body, look_.textSpacing);
    if (look_.textCard)
        layout->setContentsMargins(10, 10, 10, 10);
    textLabel_ = typeLabel(look_.text);
    textLabel_->setObjectName(QStringLiteral("postText"));
    textLabel_->setWordWrap(true);
    textLabel_->setSelectable(true);
    // With the width hint ignored, the text wraps to whatever width the column gives it, and a
    // long unbroken word or address cannot force the column wider.
    textLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(textLabel_);

    // This row and the translating row are both built up front, whatever the post. refreshText
    // then shows one of them or neither, so switching between them needs no new widgets.
    bannerRow_ = new QWidget;
    bannerRow_->setObjectName(QStringLiteral("translationBanner"));
    auto* banner = new QHBoxLayout(bannerRow_);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(look_.textNoteSpacing);
    const Look::Symbol& symbol = look_.translateSymbol;
    banner->addWidget(new SymbolView(QStringLiteral("translate"), symbol.points, symbol.ink, symbol.opacity));
    bannerLabel_ = typeLabel(look_.textNote);
    bannerLabel_->setObjectName(QStringLiteral("bannerLabel"));
    banner->addWidget(bannerLabel_);
    bannerButton_ = new PrimaryButton(QString(), look_.bannerButton);
    bannerButton_->setObjectName(QStringLiteral("bannerButton"));
    // The flag flips first and refreshText then puts the other text in place, so the fade runs on
    // the new text. The banner stays visible either way, which lets the reader switch back.
    connect(bannerButton_, &QAbstractButton::clicked, this, [this] {
        showOriginal_ = !showOriginal_;
        refreshText();
        Motion::fadeIn(textLabel_, Motion::textSwapMs);
    });
    banner->addWidget(bannerButton_);
    banner->addStretch(1);
    layout->addWidget(bannerRow_);

    translatingRow_ = new QWidget;
    translatingRow_->setObjectName(QStringLiteral("translatingRow"));
    auto* translating = new QHBoxLayout(translatingRow_);
    translating->setContentsMargins(0, 0, 0, 0);
    translating->setSpacing(look_.textNoteSpacing);
    translating->addWidget(new Spinner(look_.spinnerDiameter));
    translating->addWidget(typeLabel(look_.textNote, QStringLiteral("Translating…")));
    translating->addStretch(1);
    layout->addWidget(translatingRow_);
    // With a title, textSection_ is the titled wrapper and not the body, so hiding it for a post
    // without text hides the title too.
    textSection_ = look_.textTitle ? titled(*look_.textTitle, body) : body;
    return textSection_;
}

// Brings the text, the row below it and the banner's wording in line with the post, the
// translation settings and showOriginal_. It uses the section's widgets without a check, so
// buildTextSection has to run first.
void DetailContent::refreshText()
{
    const QString clean = bookmark_.cleanText();
    textSection_->setHidden(clean.isEmpty());
    const InspectorRules::ShownText shown = InspectorRules::shownText(
        bookmark_, state_.translateEnabled(), state_.translateTarget(), showOriginal_, translation_.isRunning());
    // Unchanged text is not set again, so a refresh caused by something else leaves alone a label
    // the reader may be selecting from.
    if (textLabel_->text() != shown.text)
        textLabel_->setText(shown.text);
    // Both rows are decided by the one value shown.below, so they can never be visible together.
    bannerRow_->setVisible(shown.below == InspectorRules::TextNote::banner);
    translatingRow_->setVisible(shown.below == InspectorRules::TextNote::translating);
    // Titled even while hidden, so the button has its size (and takes clicks) as soon as it shows.
    bannerLabel_->setText(InspectorRules::bannerLabel(bookmark_, showOriginal_));
    // "Show translation" and "Show original" differ in width, so a new title also has to tell the
    // layout that the button's size hint changed.
    if (bannerButton_->text() != InspectorRules::bannerButton(showOriginal_)) {
        bannerButton_->setText(InspectorRules::bannerButton(showOriginal_));
        bannerButton_->updateGeometry();
    }
}

// ---- link (the viewer's panel) ----

QWidget* DetailContent::buildLinkSection()
{
    auto* field = new Surface(ViewerPanelPalette::fieldFill(), 8);
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    // The label takes all spare width in the row and shortens a long address in the middle, which
    // keeps the copy button in view.
    urlLabel_ = new MiddleElidedLabel(uiFont(10.5), ViewerPanelPalette::white(0.75), field);
    urlLabel_->setObjectName(QStringLiteral("urlLabel"));
    row->addWidget(urlLabel_, 1);
    row->addSpacing(4);
    auto* copy = ViewerPanelPalette::copyButton(9.5, field);
    copy->setObjectName(QStringLiteral("copyLinkButton"));
    copy->setToolTip(QStringLiteral("Copy link"));
    row->addWidget(copy);
    // Copies the address from bookmark_ and not from the label, so the clipboard gets it in full
    // even when the label shows it shortened, and gets that of the post shown at the time of the
    // click.
    connect(copy, &QAbstractButton::clicked, this, [this] {
        state_.platform().copyText(bookmark_.url);
        state_.showToast(QStringLiteral("doc.on.doc"), QStringLiteral("Link copied"));
    });
    return titled(QStringLiteral("URL"), field);
}

// ---- quoted post ----

QWidget* DetailContent::buildQuotedSection()
{
    // The whole card acts as one button for openQuoted. Its labels start empty and are filled by
    // refreshQuoted.
    quotedSection_ = new Surface(Theme::cardSecondary(), 9);
    quotedSection_->setClickable(true);
    connect(quotedSection_, &Surface::clicked, this, &DetailContent::openQuoted);
    QVBoxLayout* layout = DetailLayout::stack(quotedSection_, 6);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    quotedAvatar_ = new AvatarView(loader_);
    header->addWidget(quotedAvatar_);
    quotedName_ = new ThemedLabel(QString(), uiFont(11.5, QFont::DemiBold), Theme::textPrimary());
    quotedName_->setObjectName(QStringLiteral("quotedName"));
    header->addWidget(quotedName_);
    quotedHandle_ = new ThemedLabel(QString(), uiFont(11), Theme::textSecondary());
    quotedHandle_->setObjectName(QStringLiteral("quotedHandle"));
    header->addWidget(quotedHandle_, 1);
    layout->addLayout(header);
    quotedText_ = new ClampedLabel(uiFont(12), Theme::textPrimary(), 0.85);
    quotedText_->setObjectName(QStringLiteral("quotedText"));
    // The quoted text is held to the collapsed line count and has no expand button here; a click
    // opens the quoted post instead.
    quotedText_->setMaxLines(InspectorRules::collapsedLines);
    layout->addWidget(quotedText_);
    // The labels let the click through to the card.
    for (QWidget* child : {static_cast<QWidget*>(quotedName_), static_cast<QWidget*>(quotedHandle_),
                           static_cast<QWidget*>(quotedText_), static_cast<QWidget*>(quotedAvatar_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return quotedSection_;
}

// Does nothing when buildQuotedSection has not run. For a post that quotes nothing the card is
// hidden and its old contents stay in place until the next quoted post overwrites them.
void DetailContent::refreshQuoted()
{
    if (!quotedSection_)
        return;
    quotedSection_->setHidden(!bookmark_.quoted);
    if (!bookmark_.quoted)
        return;
    const QuotedTweet& quoted = *bookmark_.quoted;
    quotedAvatar_->setAuthor(quoted.author, 16);
    quotedName_->setText(quoted.author.name);
    quotedHandle_->setText(InspectorRules::handleText(quoted.author.handle));
    quotedText_->setFullText(quoted.text);
}

// The address goes through PostActions::webURL first, and when that yields no URL the click has no
// effect.
void DetailContent::openQuoted()
{
    if (!bookmark_.quoted)
        return;
    if (const std::optional<QUrl> url = PostActions::webURL(bookmark_.quoted->url))
        state_.platform().openUrl(*url);
}

// ---- author ----

QWidget* DetailContent::buildAuthorSection()
{
    // Sets the same avatar, name and handle members as buildAuthorCard, so refreshAuthor serves
    // both. A column should hold only one of the two, since the second one built would take over
    // the pointers and leave the first without updates.
    authorSection_ = new QWidget;
    auto* row = new QHBoxLayout(authorSection_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    authorAvatar_ = new AvatarView(loader_);
    row->addWidget(authorAvatar_);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    authorName_ = new ThemedLabel(QString(), uiFont(12.5, QFont::DemiBold), Theme::textPrimary());
    authorName_->setObjectName(QStringLiteral("authorName"));
    // A long name or handle is cut with "…" within the column instead of widening it.
    authorName_->setElided(true);
    names->addWidget(authorName_);
    authorHandle_ = new ThemedLabel(QString(), uiFont(11.5), Theme::textSecondary());
    authorHandle_->setObjectName(QStringLiteral("authorHandle"));
    authorHandle_->setElided(true);
    names->addWidget(authorHandle_);
    row->addLayout(names, 1);
    profileButton_ = new SymbolButton(QStringLiteral("arrow.up.right"), 11, SymbolButton::Look::inlineText());
    profileButton_->setToolTip(QStringLiteral("Open profile"));
    profileButton_->setAccessibleName(QStringLiteral("Open profile"));
    profileButton_->setObjectName(QStringLiteral("profileButton"));
    connect(profileButton_, &QAbstractButton::clicked, this, &DetailContent::openProfile);
    row->addWidget(profileButton_);
    return authorSection_;
}

// The viewer's author card: its "Open" opens the post's own page, not the author's.
QWidget* DetailContent::buildAuthorCard()
{
    // Fills the members that buildAuthorSection fills, with the panel's fixed inks in place of the
    // theme's.
    authorSection_ = new Surface(ViewerPanelPalette::fieldFill(), 9);
    auto* row = new QHBoxLayout(authorSection_);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(9);
    authorAvatar_ = new AvatarView(loader_);
    row->addWidget(authorAvatar_);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(1);
    authorName_ = ViewerPanelPalette::panelText(QString(), 12, QFont::DemiBold, 0.9);
    authorName_->setObjectName(QStringLiteral("authorName"));
    names->addWidget(authorName_);
    authorHandle_ = ViewerPanelPalette::panelText(QString(), 11, QFont::Normal, 0.55);
    authorHandle_->setObjectName(QStringLiteral("authorHandle"));
    names->addWidget(authorHandle_);
    row->addLayout(names, 1);
    auto* open =
        new PrimaryButton(QStringLiteral("arrow.up.right"), QStringLiteral("Open"), ViewerPanelPalette::openLook());
    open->setObjectName(QStringLiteral("openButton"));
    // bookmark_ is read when the button is clicked, so after the viewer steps to another post the
    // same button opens that one.
    connect(open, &QAbstractButton::clicked, this, [this] { state_.posts().openInX(bookmark_); });
    // profileButton_ refers to whichever button the author part has, here "Open", although this
    // one does not lead to the profile.
    profileButton_ = open;
    row->addWidget(open);
    return authorSection_;
}

// Needs buildAuthorSection or buildAuthorCard to have run, because the widgets are used without a
// check. The avatar's side comes from the look: 34 in the inspector, 32 in the viewer.
void DetailContent::refreshAuthor()
{
    authorAvatar_->setAuthor(bookmark_.author, look_.avatarSide);
    authorName_->setText(InspectorRules::authorName(bookmark_.author));
    // An empty handle is hidden because handleText would turn it into a lone "@".
    authorHandle_->setHidden(bookmark_.author.handle.isEmpty());
    authorHandle_->setText(InspectorRules::handleText(bookmark_.author.handle));
}

// Opens nothing when no profile URL can be made from the handle.
void DetailContent::openProfile()
{
    if (const std::optional<QUrl> url = InspectorRules::profileURL(bookmark_.author.handle))
        state_.platform().openUrl(*url);
}

// ---- counts ----

QWidget* DetailContent::buildStatsSection()
{
    // The row starts empty; the first refreshStats finds no labels and fills it.
    statsSection_ = new QWidget;
    statsLayout_ = new QHBoxLayout(statsSection_);
    statsLayout_->setContentsMargins(0, 0, 0, 0);
    statsLayout_->setSpacing(look_.statsSpacing);
    return statsSection_;
}

// Reuses the labels while the row keeps its shape and rebuilds it only when the number of counts
// changes or the age appears or goes. A post without views has three counts, so stepping to one
// with views makes four and rebuilds the row.
void DetailContent::refreshStats()
{
    const QList<InspectorRules::Stat> stats = InspectorRules::stats(bookmark_);
    // The viewer's panel ends the row with the post's age, as of now.
    const std::optional<QString> age = look_.statsAge && bookmark_.createdAt
        ? std::optional<QString>(relativeText(*bookmark_.createdAt, QDateTime::currentDateTime()))
        : std::nullopt;
    if (statLabels_.size() != stats.size() || bool(ageLabel_) != bool(age)) {
        // Clearing deletes the labels along with the layout's items, so the list and ageLabel_
        // must be emptied with it or they would point at deleted widgets.
        DetailLayout::clear(statsLayout_);
        statLabels_.clear();
        ageLabel_ = nullptr;
        for (qsizetype i = 0; i < stats.size(); ++i) {
            auto* stat = new StatLabel(look_.stat, stats[i].symbol, stats[i].value);
            statsLayout_->addWidget(stat);
            statLabels_.append(stat);
        }
        // The stretch keeps the counts at the left and pushes the age, if there is one, to the
        // right end.
        statsLayout_->addStretch(1);
        if (age) {
            ageLabel_ = typeLabel(look_.age);
            ageLabel_->setObjectName(QStringLiteral("ageLabel"));
            statsLayout_->addWidget(ageLabel_);
        }
    }
    // The check above guarantees one label per count here, so both lists can share the index.
    for (qsizetype i = 0; i < stats.size(); ++i)
        statLabels_[i]->setStat(stats[i].symbol, stats[i].value);
    // ageLabel_ exists whenever age has a value, again by the check above. The text is fixed at
    // this moment and does not advance until the next refresh.
    if (age)
        ageLabel_->setText(*age);
}

}   // namespace tallowpin
