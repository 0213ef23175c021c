/*
 * Sorts a post into a category by putting a prompt and a list of option names to
 * Models::visionPick and mapping the name that comes back to a Category.
 * classifyWithVisionBackend() does the whole job: it asks for a top-level category, then passes
 * that category's subtree to visionRefine() for a second question. visionRootPick() asks only the
 * first question, about an image alone. These three give nothing when the vision setting is off or
 * the backend has no answer.
 */
#include "Intelligence/Classifier.h"

#include "Intelligence/VisionBackend.h"
#include "Models/CategoryTree.h"
#include "Models/Graphemes.h"
#include "Platform/SettingsKeys.h"

#include <QSet>
#include <QtDebug>

namespace tallowpin::Classifier {

namespace {

bool visionEnabled()
{
    return SettingsKeys::readBoolean(SettingsKeys::visionEnabled);
}

std::optional<VisionPick> ask(const Models& models, const QStringList& options, const QString& prompt,
                              const std::optional<QString>& image)
{
    if (models.visionPick)
        return models.visionPick(options, prompt, image);
    return std::nullopt;
}

QStringList namesOf(const QList<Category>& list)
{
    QStringList names;
    names.reserve(list.size());
    for (const Category& c : list)
        names << c.name;
    return names;
}

// " Post text: "<the first `length` characters>"." when they are not empty.
QString postTextSentence(const Bookmark& post, int length)
{
    const QString text = Graphemes::prefix(post.cleanText(), length);
    if (text.isEmpty())
        return QString();
    return QStringLiteral(" Post text: \"") + text + QStringLiteral("\".");
}

// Starts with a space because it is appended to a finished sentence, and is added only when an
// image path goes along with the prompt.
const QString lookAtImage = QStringLiteral(" Look at the attached image.");

}   // namespace

// The guidance on Development, Design and Other goes in only when a root of that name, in any
// letter case, is on offer, so the prompt does not steer the model to an option missing from the
// list.
QString framedPrompt(const QList<Category>& roots)
{
    QSet<QString> names;
    for (const Category& root : roots)
        names.insert(root.name.toLower());
    QString prompt = QStringLiteral(
        "Look at this image from a post saved into a personal bookmark library. Decide WHY the owner likely saved "
        "it - what it showcases - not just what objects appear.");
    if (names.contains(QStringLiteral("development")))
        prompt += QStringLiteral(
            " A GitHub repository page, README or code documentation is ALWAYS Development - it is a tool being "
            "shared, even when it contains product screenshots.");
    if (names.contains(QStringLiteral("design")))
        prompt += QStringLiteral(
            " A post showing polished visual work - an interface mockup, website, landing page, dashboard, "
            "typography or logo - belongs in Design even when the product is about business, finance, sports or "
            "developer tools.");
    if (names.contains(QStringLiteral("other")))
        prompt += QStringLiteral(" Use Other only if nothing fits.");
    return prompt;
}

// Two passes in media order, so a downloaded photo wins over an earlier item of another type. For
// a downloaded video, a photo without a local path and a downloaded photo, the third item's path
// is returned; without that third item it is the video's.
std::optional<QString> imagePath(const Bookmark& post)
{
    const auto downloaded = [](const MediaItem& item) { return item.localPath && !item.localPath->isEmpty(); };
    for (const MediaItem& item : post.media)
        if (item.type == QLatin1String("photo") && downloaded(item))
            return item.localPath;
    for (const MediaItem& item : post.media)
        if (downloaded(item))
            return item.localPath;
    return std::nullopt;
}

// Rests on the picture alone: without a local image no question is asked, and the post's text
// stays out of the prompt. A reply that matches no root gives nothing, whereas
// classifyWithVisionBackend() then tries the root with the id "other".
std::optional<ModelChoice> visionRootPick(const Bookmark& post, const QList<Category>& roots, const Models& models)
{
    if (!visionEnabled())
        return std::nullopt;
    const std::optional<QString> image = imagePath(post);
    if (!image)
        return std::nullopt;
    const QString prompt =
        framedPrompt(roots) + QStringLiteral(" Describe the image in one sentence, then pick the category.");
    const std::optional<VisionPick> answer = ask(models, namesOf(roots), prompt, image);
    if (!answer)
        return std::nullopt;
    const std::optional<Category> root = matchByName(answer->category, roots);
    if (!root)
        return std::nullopt;
    return ModelChoice{*root, clamped(answer->confidence)};
}

// Once the backend has answered, the result is never empty: a reply that names no member resolves
// to `root`. An empty result therefore means that vision is off or there was no answer, and the
// caller can keep its first choice.
std::optional<ModelChoice> visionRefine(const Bookmark& post, const Category& root, const QStringList& subtree,
                                        const QList<Category>& categories, const Models& models)
{
    if (!visionEnabled())
        return std::nullopt;
    QList<Category> members;
    for (const QString& id : subtree) {
        if (std::optional<Category> member = withId(id, categories))
            members << *member;
    }
    // This option lets the model stay at the top level, so the root's own name is not listed
    // beside it. For a root Design with a child Logos the options are "General Design" and
    // "Logos".
    const QString general = QStringLiteral("General ") + root.name;
    QStringList options{general};
    for (const Category& member : members)
        if (member.id != root.id)
            options << member.name;

    const std::optional<QString> image = imagePath(post);
    QString prompt = QStringLiteral("A saved social media post in the \"") + root.name + QStringLiteral("\" category.")
        + postTextSentence(post, 400);
    if (image)
        prompt += lookAtImage;
    prompt += QStringLiteral(
        " Choose the most specific option for what this post showcases, and describe it in one sentence.");

    const std::optional<VisionPick> answer = ask(models, options, prompt, image);
    if (!answer)
        return std::nullopt;
    qInfo().noquote() << QStringLiteral("Tallowpin vision refine → ") + answer->category + QStringLiteral(" (")
            + QString::number(answer->confidence) + QLatin1Char(')');
    const double confidence = clamped(answer->confidence);
    if (answer->category == general)
        return ModelChoice{root, confidence};
    // The root is among the members if its id is in `subtree`, so its bare name is accepted too.
    // Where members share a name, the one earliest in `subtree` is taken.
    for (const Category& member : members)
        if (member.name.compare(answer->category, Qt::CaseInsensitive) == 0)
            return ModelChoice{member, confidence};
    return ModelChoice{root, confidence};
}

std::optional<Classification> classifyWithVisionBackend(const Bookmark& post, const QList<Category>& categories,
                                                        const Models& models)
{
    if (!visionEnabled())
        return std::nullopt;
    const QList<Category> roots = CategoryTree::children(categories, std::nullopt);
    if (roots.isEmpty())
        return std::nullopt;
    const std::optional<QString> image = imagePath(post);
    QString prompt = framedPrompt(roots);
    if (!post.author.handle.isEmpty())
        prompt += QStringLiteral(" Author: @") + post.author.handle + QLatin1Char('.');
    prompt += postTextSentence(post, 600);
    if (image)
        prompt += lookAtImage;
    prompt += QStringLiteral(" Describe the post in one sentence and pick the best category.");

    const std::optional<VisionPick> answer = ask(models, namesOf(roots), prompt, image);
    if (!answer)
        return std::nullopt;
    std::optional<Category> root = matchByName(answer->category, roots);
    if (!root)
        root = withId(QStringLiteral("other"), roots);
    if (!root)
        return std::nullopt;
    ModelChoice choice{*root, clamped(answer->confidence)};
    const QStringList subtree = CategoryTree::subtreeIds(categories, root->id);
    // A refined choice replaces category and confidence together: a root picked at 0.9 and then a
    // child at 0.6 end up as the child at 0.6. Without a refined answer the first choice stands.
    if (subtree.size() > 1) {
        if (std::optional<ModelChoice> refined = visionRefine(post, *root, subtree, categories, models))
            choice = *refined;
    }
    Classification result;
    result.categoryId = choice.category.id;
    result.confidence = choice.confidence;
    result.summary = answer->description ? summaryText(*answer->description) : std::nullopt;
    result.source = QStringLiteral("ai");
    result.decidedBy = QStringLiteral("vision-full");
    return result;
}

}   // namespace tallowpin::Classifier
