/*
 * Builds the texts of the two questions put to the language model. stage1Prompt offers the
 * top-level categories, while stage2Prompt offers one root and the entries below it. Both then add
 * the user's earlier filings and the categories the post mentions, and end with the post itself as
 * described by bodyLines. A block with nothing to say is left out, and ids that lead to no
 * category name are dropped on the way.
 */
#include "Intelligence/Classifier.h"

#include "Models/CategoryTree.h"
#include "Models/Graphemes.h"

#include <QSet>

#include <algorithm>

namespace tallowpin::Classifier {

namespace {

// The text limits are applied with the Graphemes helpers, not with QString sizes; the limits on
// labels, links and examples count list entries.
constexpr int maxPostText = 1200;
constexpr int maxQuotedText = 400;
constexpr int maxExtractedText = 400;
constexpr int maxShortText = 59;   // longer posts hide their extracted texts from the model
constexpr int maxLabels = 10;
constexpr int maxLinks = 4;
constexpr int maxExamples = 6;
constexpr int maxExampleText = 160;

// Text that is set but empty counts as absent, so no heading appears without content below it.
bool present(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

QString joinBlocks(const QStringList& blocks)
{
    return blocks.join(QStringLiteral("\n\n"));
}

// Yields a line such as: - "Ten grid layouts" → Design
QString exampleLine(const QString& text, const QString& categoryName)
{
    return QStringLiteral("- \"") + Graphemes::prefix(text, maxExampleText) + QStringLiteral("\" → ") + categoryName;
}

// The names `nameOf` gives the literally mentioned ids (ids it gives none are dropped), each once, in
// ascending order.
template <typename NameOf>
QStringList mentionedNames(const QStringList& ids, NameOf nameOf)
{
    QStringList names;
    for (const QString& id : ids) {
        if (const std::optional<QString> found = nameOf(id))
            names << *found;
    }
    // Sorting has to come first, because unique removes only neighbouring duplicates. It also
    // makes the prompt independent of the order of the hints.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Stage 1 offers only top-level names, so a subcategory id is answered with the name of its root.
std::optional<QString> rootName(const QString& id, const QList<Category>& categories)
{
    return name(CategoryTree::rootId(categories, id), categories);
}

}   // namespace

// An unknown id gives no value, which classifyBySimilarity also uses to test whether a category
// exists.
std::optional<QString> name(const QString& id, const QList<Category>& categories)
{
    for (const Category& category : categories) {
        if (category.id == id)
            return category.name;
    }
    return std::nullopt;
}

// Each entry returned is one paragraph of the prompt; the two prompt builders append them as
// separate blocks.
QStringList bodyLines(const Bookmark& post)
{
    QStringList lines;
    // Either part is enough for the line; the missing one is left blank.
    if (!post.author.name.isEmpty() || !post.author.handle.isEmpty())
        lines << QStringLiteral("Author: ") + post.author.name + QStringLiteral(" (@") + post.author.handle + u')';

    const QString clean = post.cleanText();
    const QString text = Graphemes::prefix(clean, maxPostText);
    if (!text.isEmpty())
        lines << QStringLiteral("Post text:\n") + text;

    if (post.quoted && !post.quoted->text.isEmpty())
        lines << QStringLiteral("Quoted post:\n") + Graphemes::prefix(post.quoted->text, maxQuotedText);

    // Measured on the full cleaned text, not the shortened copy. A post of 59 characters still
    // shows its extracted texts, one of 60 does not, and a post without text counts as short.
    const bool shortText = Graphemes::count(clean) <= maxShortText;
    if (shortText && present(post.ocrText)) {
        lines << QStringLiteral("Text visible INSIDE the attached screenshot — it describes what the screenshot "
                                "contains, not necessarily why the post was saved:\n")
                + Graphemes::prefix(*post.ocrText, maxExtractedText);
    }
    if (shortText && present(post.transcript)) {
        lines << QStringLiteral("Speech transcribed from the post's video — it reports what is said, not "
                                "necessarily why the post was saved:\n")
                + Graphemes::prefix(*post.transcript, maxExtractedText);
    }

    if (!post.visionLabels.isEmpty()) {
        lines << QStringLiteral("Objects detected in the image/video — they describe the scene, not the post's "
                                "topic (a person wearing clothes is someone on camera, not a fashion product): ")
                + post.visionLabels.mid(0, maxLabels).join(QStringLiteral(", ")) + u'.';
    }

    // The display form is preferred to the expanded address. A link with neither is skipped before
    // the limit is applied, so it takes none of the four places.
    QStringList links;
    for (const LinkItem& link : post.links) {
        if (link.display)
            links << *link.display;
        else if (link.expanded)
            links << *link.expanded;
    }
    if (!links.isEmpty())
        lines << QStringLiteral("Links: ") + links.mid(0, maxLinks).join(QStringLiteral(", "));

    // Only one of the two lines is added: a post with both a video and images is described as
    // having a video.
    if (post.hasVideo())
        lines << QStringLiteral("The post contains a video.");
    else if (post.hasImage())
        lines << QStringLiteral("The post contains image(s).");
    return lines;
}

QString stage1Prompt(const Bookmark& post, const QList<Category>& roots, const QList<Category>& categories,
                     const LearningPromptContext& learning)
{
    QStringList blocks;

    QStringList options;
    for (const Category& root : roots)
        options << QStringLiteral("- ") + root.name;
    blocks << QStringLiteral("Categories:\n") + options.join(u'\n');

    QStringList examples;
    // The first six examples are taken before their names are looked up, so one whose category is
    // unknown still uses a place.
    for (const LearningPromptContext::Example& example : learning.examples.mid(0, maxExamples)) {
        if (const std::optional<QString> top = rootName(example.categoryId, categories))
            examples << exampleLine(example.text, *top);
    }
    if (!examples.isEmpty()) {
        blocks << QStringLiteral("How this user filed similar saved posts before (match their personal "
                                 "preferences):\n")
                + examples.join(u'\n');
    }

    if (learning.authorHint) {
        if (const std::optional<QString> top = rootName(learning.authorHint->categoryId, categories)) {
            // The form of arg with several strings replaces all markers in one pass, so a handle
            // that itself contains "%3" is left as it is.
            blocks << QStringLiteral("Note: the user previously filed %1 post(s) from @%2 under “%3”.")
                          .arg(QString::number(learning.authorHint->count), learning.authorHint->handle, *top);
        }
    }

    // Hints on several subcategories of one root collapse into a single name here.
    const QStringList mentions =
        mentionedNames(learning.lexicalHintIds, [&](const QString& id) { return rootName(id, categories); });
    if (!mentions.isEmpty()) {
        blocks << QStringLiteral("The post literally mentions the topic of: ") + mentions.join(QStringLiteral(", "))
                + QStringLiteral(". Prefer that matching category when the content genuinely fits it.");
    }

    // Appending a list adds its entries one by one, so joinBlocks puts a blank line between them.
    blocks << bodyLines(post);
    return joinBlocks(blocks);
}

QString stage2Prompt(const Bookmark& post, const Category& root, const QStringList& subtree,
                     const QList<Category>& categories, const LearningPromptContext& learning)
{
    const QSet<QString> inSubtree(subtree.cbegin(), subtree.cend());
    QStringList blocks;

    // The root comes first as an option of its own, which lets the model stay at the main category
    // when no subcategory fits.
    QStringList options{QStringLiteral("- ") + root.name + QString::fromUtf16(rootOptionSuffix)};
    const int rootDepth = CategoryTree::depth(categories, root.id);
    // The order of flattenedTree is kept, since the prompt tells the model that an indented entry
    // belongs to the one above it.
    for (const CategoryTree::Node& node : CategoryTree::flattenedTree(categories)) {
        if (node.category.id == root.id || !inSubtree.contains(node.category.id))
            continue;
        // Indentation is relative to the root: with the root at depth 0, a child at depth 1 gets
        // no indent and a grandchild at depth 2 gets one step of two spaces.
        const int indent = node.depth - rootDepth - 1;
        options << QStringLiteral("  ").repeated(std::max(indent, 0)) + QStringLiteral("- ") + node.category.name;
    }
    blocks << QStringLiteral("The post belongs to the main category “") + root.name
            + QStringLiteral("”. Now pick the most specific option inside it (indented entries are subcategories "
                             "of the entry above them):\n")
            + options.join(u'\n');

    QStringList examples;
    int taken = 0;
    for (const LearningPromptContext::Example& example : learning.examples) {
        if (taken == maxExamples)
            break;
        // Examples are filtered before they are counted, unlike in stage 1. If only the last three
        // of ten lie in this subtree, all three are shown.
        if (!inSubtree.contains(example.categoryId))
            continue;
        ++taken;
        if (const std::optional<QString> own = name(example.categoryId, categories))
            examples << exampleLine(example.text, *own);
    }
    if (!examples.isEmpty())
        blocks << QStringLiteral("How this user filed similar posts within ") + root.name + u':' + u'\n'
                + examples.join(u'\n');

    // A hint outside the subtree gets no name and is dropped, because it is not among the options
    // offered here.
    const QStringList mentions = mentionedNames(learning.lexicalHintIds, [&](const QString& id) {
        return inSubtree.contains(id) ? name(id, categories) : std::nullopt;
    });
    if (!mentions.isEmpty()) {
        blocks << QStringLiteral("The post literally mentions: ") + mentions.join(QStringLiteral(", "))
                + QStringLiteral(". Prefer that option when the content genuinely fits it.");
    }

    blocks << bodyLines(post);
    return joinBlocks(blocks);
}

}   // namespace tallowpin::Classifier
