/*
 * Decides the category of a saved post by asking one source after another until one gives a
 * result: language model, vision backend, the learned fallback category, then similarity.
 * classifyWithModel makes up to three attempts within one time budget, each with less of the post.
 * An attempt is one run of runStages, which asks for a top-level category, lets the vision model
 * challenge it, and then picks inside that category's subtree. The vision check must come before
 * the second question, because it can change which subtree is offered.
 */
#include "Intelligence/Classifier.h"

#include "Models/CategoryTree.h"
#include "Models/Graphemes.h"

#include <QtDebug>

#include <algorithm>

namespace tallowpin::Classifier {

namespace {

LanguageModel& languageOf(const Models& models)
{
    // Asked only once a model is known to be there (classifyWithModel asks nothing without one).
    return *models.language;
}

void log(const QString& line)
{
    // noquote keeps qInfo from putting the line in quotes and escaping its characters.
    qInfo().noquote() << line;
}

// Stage 1 chooses a top-level category; the vision check may change it.
struct RootDecision {
    // Empty when stage 1's answer matched no root and the roots have no "other" either.
    std::optional<Category> root;
    double confidence = 0.0;
    // Tells who settled the root: "fm", "fm+vision", "fm+knn", "knn" or "vision". runStages copies
    // it into the result.
    QString decidedBy = QStringLiteral("fm");
};

// Steps of the vision check: the vision model's root against stage 1's, with the nearest-neighbour hint
// as arbiter when they differ.
void checkRootWithVision(RootDecision& decision, const ModelChoice& vision, const QList<Category>& roots,
                         const QList<Category>& categories, const LearningPromptContext& learning)
{
    // Copied before a branch overwrites decision.root, since the log line at the end still reports
    // what stage 1 said.
    const std::optional<Category> stage1 = decision.root;
    if (stage1 && vision.category.id == stage1->id) {
        // On agreement only the label changes; stage 1's confidence stays.
        decision.decidedBy = QStringLiteral("fm+vision");
    } else {
        std::optional<Category> hinted;
        // The hint may name a subcategory, so it is lifted to its top-level category before the
        // comparison. An id that leads to none of the roots counts as no hint.
        if (learning.knnTopCategoryId && learning.knnTopSimilarity >= knnArbiterSimilarity)
            hinted = withId(CategoryTree::rootId(categories, *learning.knnTopCategoryId), roots);
        if (hinted && stage1 && hinted->id == stage1->id) {
            // The hint sides with stage 1, so the vision model is overruled and root and
            // confidence stay as they were.
            decision.decidedBy = QStringLiteral("fm+knn");
        } else if (hinted) {
            // Reached when the hint names another root than stage 1, or stage 1 has none. It wins
            // even if the vision model chose a third root. Its similarity becomes the confidence,
            // capped so that 1.02 is stored as 1.0.
            decision.root = hinted;
            decision.confidence = std::min(learning.knnTopSimilarity, 1.0);
            decision.decidedBy = QStringLiteral("knn");
        } else {
            // With no usable hint the vision model's choice replaces stage 1's.
            decision.root = vision.category;
            decision.confidence = vision.confidence;
            decision.decidedBy = QStringLiteral("vision");
        }
    }
    // decision.root can be dereferenced here: the two branches that leave it alone require a stage
    // 1 root, and the other two set it.
    log(QStringLiteral("Tallowpin root [") + decision.decidedBy + QStringLiteral("]: fm=")
        + (stage1 ? stage1->name : QStringLiteral("nil")) + QStringLiteral(" vision=") + vision.category.name
        + QStringLiteral(" → ") + decision.root->name);
}

}   // namespace

// Returns a copy of the first match, so the result does not depend on the lifetime of the list.
std::optional<Category> withId(const QString& id, const QList<Category>& categories)
{
    const auto found =
        std::find_if(categories.cbegin(), categories.cend(), [&](const Category& c) { return c.id == id; });
    if (found == categories.cend())
        return std::nullopt;
    return *found;
}

// Both stages send this same text. It is built on the first call and lives until the program ends,
// so the returned reference stays valid.
const QString& instructions()
{
    static const QString text = QStringLiteral(
        "You are the organizer of a personal bookmark library. You will receive one saved social media post "
        "(text, author, text extracted from its images, links). Pick the single best option from the list in "
        "the request, copying its name exactly as written.\n\n"
        "Categorize by WHY the owner likely saved the post \u2014 what it showcases \u2014 not merely by the words "
        "it contains. A post presenting a product's interface, landing page, typography or visual work belongs "
        "with design even when the product's domain is finance or health; marketing copy extracted from a "
        "screenshot describes the product, not the reason it was saved. A screenshot of a GitHub repository, "
        "README or code documentation is development \u2014 a tool being shared \u2014 even when it includes "
        "product images. Use the author's name and handle as context (e.g. meme or clip accounts usually mean "
        "humor, sports or entertainment content). When examples of the owner's own past filing decisions are "
        "provided, they express personal preferences \u2014 weigh them more heavily than generic judgment.");
    return text;
}

double clamped(double value)
{
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // becomes 0. Thus -0.3 gives 0, 0.7 stays and 1.7 gives 1.
    if (!(value > 0.0))
        return 0.0;
    return value > 1.0 ? 1.0 : value;
}

// " SwiftUI, , Animation" gives "swiftui" and "animation". A tag over the length limit is dropped
// whole rather than cut, and uses up none of the maxTags places.
QStringList cleanedTags(const QString& tags)
{
    QStringList kept;
    for (const QString& piece : tags.split(u',')) {
        const QString tag = piece.trimmed().toLower();
        if (tag.isEmpty() || Graphemes::count(tag) > maxTagCharacters)
            continue;
        kept << tag;
        if (kept.size() == maxTags)
            break;
    }
    return kept;
}

std::optional<QString> summaryText(const QString& raw)
{
    QString text = raw.trimmed();
    // Trimmed a second time because the cut can fall right after a space. A blank summary is
    // reported as none, not as an empty string.
    if (Graphemes::count(text) > maxSummaryCharacters)
        text = Graphemes::prefix(text, maxSummaryCharacters).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

Classification classify(const Bookmark& post, const QList<Category>& categories, const LearningPromptContext& learning,
                        const Models& models)
{
    // A model that is present but not available is skipped, and so is one whose attempts all
    // failed; both cases go on to the vision backend.
    if (models.language && models.language->availability() == LanguageModel::Availability::available) {
        if (std::optional<Classification> result = classifyWithModel(post, categories, learning, models))
            return *result;
    }
    if (std::optional<Classification> result = classifyWithVisionBackend(post, categories, models))
        return *result;
    // The learned id is used only if it is still in the list, so a result never names a category
    // the caller did not pass in.
    if (learning.fallbackCategoryId && withId(*learning.fallbackCategoryId, categories)) {
        Classification weak;
        weak.categoryId = learning.fallbackCategoryId;
        weak.confidence = authorWeakConfidence;
        weak.source = QStringLiteral("learned");
        weak.decidedBy = QStringLiteral("author-weak");
        return weak;
    }
    if (models.embedding)
        return classifyBySimilarity(post, categories, learning, *models.embedding);
    // With an embedder that yields no vector, the nearest-neighbour hint and the "other" fallback
    // of classifyBySimilarity still apply.
    SimilarityEmbedding noVectors([](const QString&) { return std::optional<SimilarityEmbedding::Vector>(); });
    return classifyBySimilarity(post, categories, learning, noVectors);
}

std::optional<Classification> classifyWithModel(const Bookmark& post, const QList<Category>& categories,
                                                const LearningPromptContext& learning, const Models& models)
{
    const QList<Category> roots = CategoryTree::children(categories, std::nullopt);
    // An empty result is no error for the caller: classify goes on to its next source.
    if (roots.isEmpty() || !models.language)
        return std::nullopt;
    // The second attempt leaves out the text read from images; the third also drops the image
    // labels, links and quoted post. The post's own text stays in all of them.
    Bookmark withoutText = post;
    withoutText.ocrText.reset();
    Bookmark bare = withoutText;
    bare.visionLabels.clear();
    bare.links.clear();
    bare.quoted.reset();
    const Bookmark* versions[] = {&post, &withoutText, &bare};
    constexpr int attempts = 3;
    LanguageModel& language = languageOf(models);
    // The steady clock is used because changes to the system time do not move it.
    const auto deadline = std::chrono::steady_clock::now() + models.modelBudget;
    // Nothing reads this object later; it works by being in scope, so it must outlive the whole
    // loop.
    const LanguageModelDeadline budget(deadline);
    bool timedOut = false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // Divides the time left by the attempts left. With a budget of 30 seconds the first
        // attempt gets 10; if it ends after 4, the second gets 26 / 2 = 13. The share is passed on
        // as the limit for stage 1 only.
        const auto share = (deadline - std::chrono::steady_clock::now()) / (attempts - attempt + 1);
        const LanguageModelResult<Classification> result = runStages(
            *versions[attempt - 1], roots, categories, learning, models, std::chrono::steady_clock::now() + share);
        if (result.ok()) {
            // A success is reported as not timed out, even if an earlier attempt did run out of
            // time.
            language.reportJobOutcome(false);
            return result.value;
        }
        log(QStringLiteral("Tallowpin FM classify failed (attempt %1): ").arg(attempt) + result.error.message);
        timedOut = timedOut || result.error.timedOut;
        // A shorter post cannot help when the model is unavailable, so the remaining attempts are
        // skipped. A timeout is still retried. The break leads to the outcome report below the
        // loop.
        if (result.error.kind == LanguageModelError::Kind::unavailable && !result.error.timedOut)
            break;
    }
    language.reportJobOutcome(timedOut);
    return std::nullopt;
}

LanguageModelResult<Classification> runStages(const Bookmark& post, const QList<Category>& roots,
                                              const QList<Category>& categories, const LearningPromptContext& learning,
                                              const Models& models,
                                              std::optional<LanguageModelDeadline::TimePoint> stage1Deadline)
{
    if (!models.language)
        return LanguageModelResult<Classification>::failure(
            LanguageModelError::unavailable(QStringLiteral("No language model")));
    LanguageModel& language = languageOf(models);
    // The lambda confines the limit to this one call: it is destroyed on return, so the second
    // question is not held to stage 1's deadline.
    const LanguageModelResult<QJsonObject> answer = [&] {
        std::optional<LanguageModelDeadline> limit;
        if (stage1Deadline)
            limit.emplace(*stage1Deadline);
        return language.respond(instructions(), stage1Prompt(post, roots, categories, learning),
                                ModelVerdict::generationSchema(), temperature);
    }();
    if (!answer.ok())
        return LanguageModelResult<Classification>::failure(answer.error);
    const std::optional<ModelVerdict> verdict = ModelVerdict::fromContent(*answer.value);
    // An answer of the wrong shape fails the whole attempt, which lets classifyWithModel try again
    // with less text.
    if (!verdict) {
        return LanguageModelResult<Classification>::failure(
            LanguageModelError::failure(QStringLiteral("The answer does not fit ModelVerdict")));
    }

    RootDecision decision;
    decision.root = matchByName(verdict->category, roots);
    // An unknown name falls back to "other". If that is missing too, the root stays empty and the
    // vision check may still supply one.
    if (!decision.root)
        decision.root = withId(QStringLiteral("other"), roots);
    decision.confidence = clamped(verdict->confidence);

    if (!learning.deferVisionRoot) {
        if (const std::optional<ModelChoice> vision = visionRootPick(post, roots, models))
            checkRootWithVision(decision, *vision, roots, categories, learning);
    }

    // Starts as the root, so when nothing below refines it, the result is the top-level category
    // with its own confidence.
    std::optional<Category> chosen = decision.root;
    double confidence = decision.confidence;
    if (decision.root) {
        const QStringList subtree = CategoryTree::subtreeIds(categories, decision.root->id);
        // With fewer than two ids there is nothing to choose between, so no further model is
        // asked.
        if (subtree.size() >= 2) {
            std::optional<ModelChoice> refined;
            if (!learning.deferVisionRefine)
                refined = visionRefine(post, *decision.root, subtree, categories, models);
            // A choice by the vision model replaces the second question to the language model and
            // saves that call.
            if (refined) {
                chosen = refined->category;
                confidence = refined->confidence;
            } else {
                const LanguageModelResult<QJsonObject> second =
                    language.respond(instructions(), stage2Prompt(post, *decision.root, subtree, categories, learning),
                                     SubVerdict::generationSchema(), temperature);
                // A failed or misshapen second answer does not fail the attempt: it is logged, and
                // the root from stage 1 stands.
                const std::optional<SubVerdict> sub =
                    second.ok() ? SubVerdict::fromContent(*second.value) : std::nullopt;
                if (sub) {
                    chosen = matchStage2(sub->category, *decision.root, subtree, categories);
                    confidence = clamped(sub->confidence);
                } else {
                    log(QStringLiteral("Tallowpin FM stage2 failed: ")
                        + (second.ok() ? QStringLiteral("The answer does not fit SubVerdict") : second.error.message));
                }
            }
        }
    }

    // Tags and summary come from stage 1 alone. decidedBy describes how the root was settled, even
    // if a later step chose the subcategory.
    Classification result;
    if (chosen)
        result.categoryId = chosen->id;
    result.confidence = confidence;
    result.tags = cleanedTags(verdict->tags);
    result.summary = summaryText(verdict->summary);
    result.source = QStringLiteral("ai");
    result.decidedBy = decision.decidedBy;
    return LanguageModelResult<Classification>::answer(std::move(result));
}

}   // namespace tallowpin::Classifier
