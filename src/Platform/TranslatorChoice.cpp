/*
 * Routes each translation call along an ordered list of engines. TranslatorChoice builds two such
 * lists from the same two shared engines, in opposite orders, and PreferringTranslator walks one
 * of them: canTranslate() picks the first candidate, and an `unavailable` answer moves the walk on
 * to a later one. Single and batch calls share that walk through answerFrom().
 */
#include "Platform/TranslatorChoice.h"

#include "Platform/ApertiumTranslator.h"
#include "Platform/Delivery.h"
#include "Platform/LanguageModelTranslator.h"
#include "Platform/ReadyFuture.h"

namespace tallowpin {

namespace {

QString noEngineText(const std::optional<QString>& source, const QString& target)
{
    return QStringLiteral("No translation engine for ") + source.value_or(QStringLiteral("?")) + QStringLiteral(" → ")
        + target;
}

}   // namespace

// The two engine members are declared before the two lists, so they are already filled when the
// lists copy them; reordering the declarations would put null engines into both lists.
TranslatorChoice::TranslatorChoice(std::shared_ptr<Translator> apertium, std::shared_ptr<Translator> modelEngine,
                                   QObject* parent)
    : QObject(parent), apertium_(std::move(apertium)), model_(std::move(modelEngine)),
      onOpen_(std::make_unique<PreferringTranslator>(std::vector<std::shared_ptr<Translator>>{model_, apertium_})),
      pivot_(std::make_unique<PreferringTranslator>(std::vector<std::shared_ptr<Translator>>{apertium_, model_}))
{
    // Connected to the engines themselves rather than to onOpen_ and pivot_, which both relay the
    // same engines and would signal each change twice.
    for (const std::shared_ptr<Translator>& engine : {apertium_, model_})
        if (engine)
            connect(engine.get(), &Translator::availabilityChanged, this, &TranslatorChoice::availabilityChanged);
}

TranslatorChoice::~TranslatorChoice() = default;

std::unique_ptr<TranslatorChoice> TranslatorChoice::standard(std::shared_ptr<LanguageModel> model)
{
    return std::make_unique<TranslatorChoice>(
        std::make_shared<ApertiumTranslator>(),
        std::make_shared<LanguageModelTranslator>(model ? std::move(model) : LanguageModel::fromSettings()));
}

PreferringTranslator::PreferringTranslator(std::vector<std::shared_ptr<Translator>> engines, QObject* parent)
    : Translator(parent)
{
    for (std::shared_ptr<Translator>& engine : engines) {
        if (!engine)
            continue;
        // Must come before the move below, which leaves `engine` null.
        connect(engine.get(), &Translator::availabilityChanged, this, &Translator::availabilityChanged);
        engines_.push_back(std::move(engine));
    }
}

std::optional<size_t> PreferringTranslator::nextEngine(size_t first, const std::optional<QString>& source,
                                                       const QString& target) const
{
    // Gives an index, not an engine, so that a caller can resume at the one after it; `first`
    // equal to the list's size simply finds nothing.
    for (size_t i = first; i < engines_.size(); ++i)
        if (engines_[i]->canTranslate(source, target))
            return i;
    return std::nullopt;
}

bool PreferringTranslator::canTranslate(const std::optional<QString>& source, const QString& target) const
{
    return nextEngine(0, source, target).has_value();
}

QFuture<Translation> PreferringTranslator::translate(const QString& text, const std::optional<QString>& source,
                                                     const QString& target, TranslationCancelToken cancel)
{
    // Captures by value because the call may run again for a later engine, after this method has
    // returned and its reference parameters are gone.
    return answerFrom<Translation>(0, source, target,
                                   [=](Translator& engine) { return engine.translate(text, source, target, cancel); });
}

QFuture<BatchTranslation> PreferringTranslator::translateBatch(const QList<TranslationRequest>& items,
                                                               const std::optional<QString>& source,
                                                               const QString& target, TranslationCancelToken cancel)
{
    return answerFrom<BatchTranslation>(
        0, source, target, [=](Translator& engine) { return engine.translateBatch(items, source, target, cancel); });
}

bool PreferringTranslator::translatesItemByItem(const std::optional<QString>& source, const QString& target) const
{
    const std::optional<size_t> engine = nextEngine(0, source, target);
    return engine && engines_[*engine]->translatesItemByItem(source, target);
}

template <typename Result, typename Call>
QFuture<Result> PreferringTranslator::answerFrom(size_t first, const std::optional<QString>& source,
                                                 const QString& target, Call call)
{
    const std::optional<size_t> engine = nextEngine(first, source, target);
    if (!engine) {
        Result none;
        none.outcome = TranslationOutcome::unavailable;
        none.message = noEngineText(source, target);
        return readyFuture(std::move(none));
    }
    return after(this, call(*engines_[*engine]))
        .next([this, next = *engine + 1, source, target, call](const Result& result) {
            // Only `unavailable` moves on; `failed` and `cancelled` are final. When no later
            // engine serves the pair, this result is passed on with its own message instead of the
            // generic one. With two engines, if engine 0 is unavailable, `next` is 1; engine 1
            // then continues with `next` 2, finds nothing, and its answer stands.
            if (result.outcome != TranslationOutcome::unavailable || !nextEngine(next, source, target))
                return readyFuture(result);
            // The index grows with every step, so the recursion ends at the latest with the last
            // engine.
            return answerFrom<Result>(next, source, target, call);
        });
}

}   // namespace tallowpin
