// The sections that show the post itself: media, text with its translation, quoted post, author and
// counts.
#include "Views/Inspector/DetailContent.h"

#include "App/AppState.h"
#include "Platform/Platform.h"
#include "Views/Components/AvatarView.h"
#include "Views/Components/Spinner.h"
#include "Views/Components/StatLabel.h"
#include "Views/Inspector/DetailContentParts.h"
#include "Views/Inspector/DetailLayout.h"
#include "Views/Inspector/InspectorRules.h"
#include "Views/Inspector/InspectorWidgets.h"
#include "Views/Motion.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tallowpin {

// ---- media ----

QWidget* DetailContent::buildMediaSection()
{
    // Only the empty container is made here. refreshMedia fills it, so this has to run first, as
    // each build method must before its refresh counterpart.
    mediaSection_ = new QWidget;
    DetailLayout::stack(mediaSection_, 8);
    return mediaSection_;
}

void DetailContent::refreshMedia()
{
    // Set before the comparison below. For a first bookmark without media both lists are empty and
    // the method returns early, yet the section must still be hidden.
    mediaSection_->setHidden(bookmark_.media.isEmpty());
    // A refresh caused by some other change keeps the existing tiles, so their images are not
    // requested again.
    if (bookmark_.media == shownMedia_)
        return;
    shownMedia_ = bookmark_.media;
    DetailLayout::clear(mediaSection_->layout());
    for (const MediaItem& item : bookmark_.media) {
        auto* tile = new MediaTile(item, *state_.processServices().thumbnails);
        tile->setObjectName(QStringLiteral("mediaTile"));
        // The item is captured by value because the lists it comes from can be replaced while the
        // tile exists. The index is looked up at the click, against the current bookmark, and an
        // item without an index opens nothing.
        connect(tile, &MediaTile::clicked, this, [this, item] {
            if (const std::optional<int> index = InspectorRules::viewerIndex(bookmark_, item))
                state_.openViewer(bookmark_, *index);
        });
        mediaSection_->layout()->addWidget(tile);
    }
}

// ---- text ----

QWidget* DetailContent::buildTextSection()
{
    textSection_ = new QWidget;
    QVBoxLayout* layout = DetailLayout::stack(textSection_, 7);
    textLabel_ = new ThemedLabel(QString(), uiFont(13), Theme::textPrimary());
    textLabel_->setObjectName(QStringLiteral("postText"));
    textLabel_->setWordWrap(true);
    textLabel_->setSelectable(true);
    // With its width hint ignored, a long unbroken word or link cannot force the column wider. The
    // label takes whatever width it is given and wraps within it.
    textLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(textLabel_);

    bannerRow_ = new QWidget;
    bannerRow_->setObjectName(QStringLiteral("translationBanner"));
    auto* banner = new QHBoxLayout(bannerRow_);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(6);
    banner->addWidget(new SymbolView(QStringLiteral("translate"), 9, Theme::textSecondary()));
    bannerLabel_ = new ThemedLabel(QString(), uiFont(10.5), Theme::textSecondary());
    bannerLabel_->setObjectName(QStringLiteral("bannerLabel"));
    banner->addWidget(bannerLabel_);
    bannerButton_ = PlainButton::labelled(QString(), uiFont(10.5, QFont::DemiBold), Theme::accent());
    bannerButton_->setObjectName(QStringLiteral("bannerButton"));
    // The text is swapped first and then faded in, so the animation reveals the new version. The
    // choice lives in showOriginal_, which refreshText reads for the text, the banner label and
    // the button title.
    connect(bannerButton_, &QAbstractButton::clicked, this, [this] {
        showOriginal_ = !showOriginal_;
        refreshText();
        Motion::fadeIn(textLabel_, Motion::textSwapMs);
    });
    banner->addWidget(bannerButton_);
    banner->addStretch(1);
    layout->addWidget(bannerRow_);

    // Shares the place below the text with the banner. Both rows are built once, and refreshText
    // shows at most one of them.
    translatingRow_ = new QWidget;
    translatingRow_->setObjectName(QStringLiteral("translatingRow"));
    auto* translating = new QHBoxLayout(translatingRow_);
    translating->setContentsMargins(0, 0, 0, 0);
    translating->setSpacing(6);
    translating->addWidget(new Spinner(10));
    translating->addWidget(new ThemedLabel(QStringLiteral("Translating…"), uiFont(10.5), Theme::textSecondary()));
    translating->addStretch(1);
    layout->addWidget(translatingRow_);
    return textSection_;
}

void DetailContent::refreshText()
{
    const QString clean = bookmark_.cleanText();
    // Hiding the section takes the banner and the progress row with it, so a post without text
    // leaves no stray note behind.
    textSection_->setHidden(clean.isEmpty());
    // The decision is made in one place from the bookmark, the translation settings, the user's
    // toggle and whether a translation is running. It yields both the text to show and the note
    // below it.
    const InspectorRules::ShownText shown = InspectorRules::shownText(
        bookmark_, state_.translateEnabled(), state_.translateTarget(), showOriginal_, translation_.isRunning());
    if (textLabel_->text() != shown.text)
        textLabel_->setText(shown.text);
    bannerRow_->setVisible(shown.below == InspectorRules::TextNote::banner);
    translatingRow_->setVisible(shown.below == InspectorRules::TextNote::translating);
    // The banner texts are filled in only when the row is shown. Old wording may remain in the
    // hidden row, but it is replaced in the same call that shows the row again, before anything is
    // painted.
    if (shown.below == InspectorRules::TextNote::banner) {
        bannerLabel_->setText(InspectorRules::bannerLabel(bookmark_, showOriginal_));
        bannerButton_->setText(InspectorRules::bannerButton(showOriginal_));
        // The caption changes with the toggle, so the layout must measure the button again.
        bannerButton_->updateGeometry();
    }
}

// ---- quoted post ----

QWidget* DetailContent::buildQuotedSection()
{
    quotedSection_ = new Surface(Theme::cardSecondary(), 9);
    quotedSection_->setClickable(true);
    // The card as a whole acts as the link, and openQuoted reads the address from the current
    // bookmark when clicked.
    connect(quotedSection_, &Surface::clicked, this, &DetailContent::openQuoted);
    QVBoxLayout* layout = DetailLayout::stack(quotedSection_, 6);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    quotedAvatar_ = new AvatarView(*state_.processServices().thumbnails);
    header->addWidget(quotedAvatar_);
    quotedName_ = new ThemedLabel(QString(), uiFont(11.5, QFont::DemiBold), Theme::textPrimary());
    quotedName_->setObjectName(QStringLiteral("quotedName"));
    header->addWidget(quotedName_);
    quotedHandle_ = new ThemedLabel(QString(), uiFont(11), Theme::textSecondary());
    quotedHandle_->setObjectName(QStringLiteral("quotedHandle"));
    // The handle takes the spare width, which keeps the avatar and the name together at the left.
    header->addWidget(quotedHandle_, 1);
    layout->addLayout(header);
    quotedText_ = new ClampedLabel(uiFont(12), Theme::textPrimary(), 0.85);
    quotedText_->setObjectName(QStringLiteral("quotedText"));
    // The quoted text has no expand button and stays at the same line limit as a collapsed text.
    quotedText_->setMaxLines(InspectorRules::collapsedLines);
    layout->addWidget(quotedText_);
    // The labels let the click through to the card.
    for (QWidget* child : {static_cast<QWidget*>(quotedName_), static_cast<QWidget*>(quotedHandle_),
                           static_cast<QWidget*>(quotedText_), static_cast<QWidget*>(quotedAvatar_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return quotedSection_;
}

void DetailContent::refreshQuoted()
{
    quotedSection_->setHidden(!bookmark_.quoted);
    // The quoted post is optional, so everything below may read it only after this check. The
    // labels keep their old content while the card is hidden.
    if (!bookmark_.quoted)
        return;
    const QuotedTweet& quoted = *bookmark_.quoted;
    quotedAvatar_->setAuthor(quoted.author, 16);
    quotedName_->setText(quoted.author.name);
    quotedHandle_->setText(InspectorRules::handleText(quoted.author.handle));
    quotedText_->setFullText(quoted.text);
}

void DetailContent::openQuoted()
{
    // Checked again here because the method reads the optional directly and does not depend on the
    // card being visible.
    if (!bookmark_.quoted)
        return;
    // webURL may return nothing, and the click then has no effect.
    if (const std::optional<QUrl> url = AppState::webURL(bookmark_.quoted->url))
        state_.platform().openUrl(*url);
}

// ---- author ----

QWidget* DetailContent::buildAuthorSection()
{
    authorSection_ = new QWidget;
    auto* row = new QHBoxLayout(authorSection_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    authorAvatar_ = new AvatarView(*state_.processServices().thumbnails);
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
    // The names take all remaining width, which pushes the profile button to the right edge and
    // sets the space in which they are cut.
    row->addLayout(names, 1);
    profileButton_ = PlainButton::withSymbol(QStringLiteral("arrow.up.right"), 11, Theme::textSecondary(),
                                             QStringLiteral("Open profile"));
    profileButton_->setObjectName(QStringLiteral("profileButton"));
    connect(profileButton_, &QAbstractButton::clicked, this, &DetailContent::openProfile);
    row->addWidget(profileButton_);
    return authorSection_;
}

void DetailContent::refreshAuthor()
{
    authorAvatar_->setAuthor(bookmark_.author, 34);
    authorName_->setText(InspectorRules::authorName(bookmark_.author));
    // Without a handle the line is removed from the layout, so no empty row stays under the name.
    authorHandle_->setHidden(bookmark_.author.handle.isEmpty());
    authorHandle_->setText(InspectorRules::handleText(bookmark_.author.handle));
}

void DetailContent::openProfile()
{
    // A handle from which no profile address can be formed makes the click do nothing.
    if (const std::optional<QUrl> url = InspectorRules::profileURL(bookmark_.author.handle))
        state_.platform().openUrl(*url);
}

// ---- counts ----

QWidget* DetailContent::buildStatsSection()
{
    statsSection_ = new QWidget;
    // Kept as a member because refreshStats empties and refills this row.
    statsLayout_ = new QHBoxLayout(statsSection_);
    statsLayout_->setContentsMargins(0, 0, 0, 0);
    statsLayout_->setSpacing(14);
    return statsSection_;
}

void DetailContent::refreshStats()
{
    const QList<InspectorRules::Stat> stats = InspectorRules::stats(bookmark_);
    // The labels are not stored in a member but looked up among the section's children. They come
    // back in the order they were added, which is what lets them be paired with the stats by
    // index.
    QList<StatLabel*> labels = statsSection_->findChildren<StatLabel*>(Qt::FindDirectChildrenOnly);
    // The labels are rebuilt only when their number changes: going from three stats to four clears
    // the row and creates four new ones. With an equal number the existing labels are reused.
    if (labels.size() != stats.size()) {
        DetailLayout::clear(statsLayout_);
        labels.clear();
        for (qsizetype i = 0; i < stats.size(); ++i) {
            auto* label = new StatLabel;
            // Adding the label to the layout also makes it a child of the section, and that is how
            // the next refresh finds it.
            statsLayout_->addWidget(label);
            labels.append(label);
        }
        // Clearing the row removes the stretch as well, so it is added again after the labels to
        // keep them packed to the left.
        statsLayout_->addStretch(1);
    }
    for (qsizetype i = 0; i < stats.size(); ++i) {
        // The symbol is set along with the value, because a reused label may now stand for a
        // different stat even though the count is unchanged.
        labels[i]->setSymbol(stats[i].symbol);
        labels[i]->setValue(stats[i].value);
    }
}

} // namespace tallowpin
