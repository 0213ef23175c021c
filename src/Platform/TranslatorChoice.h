#pragma once

#include "Platform/Translator.h"

#include <memory>
#include <vector>

namespace tallowpin {

class LanguageModel;

// The translation engines of the application and which one serves which purpose. The inspector's
// translation on opening a post prefers the language model (it knows every language and can find the
// source out) and falls back to an Apertium pair; the pivot into English prefers Apertium (fast,
// one run per batch) and falls back to the model. Without a model engine both use Apertium alone.
//
// Each purpose is a Translator of its own: a call goes to the first engine that can serve the pair,
// and to the next one when that engine turns out to be unavailable. availabilityChanged() fires when
// any engine's availability changes.
class TranslatorChoice : public QObject {
    Q_OBJECT
public:
    // `modelEngine` may be null (no language model engine on this machine).
    TranslatorChoice(std::shared_ptr<Translator> apertium, std::shared_ptr<Translator> modelEngine,
                     QObject* parent = nullptr);
    ~TranslatorChoice() override;

    // The application's engines: Apertium at its installed path and `model`, the language model the
    // settings name (null: one of its own, LanguageModel::fromSettings()).
    static std::unique_ptr<TranslatorChoice> standard(std::shared_ptr<LanguageModel> model = {});

    Translator& onOpen() const { return *onOpen_; }
    Translator& pivot() const { return *pivot_; }

signals:
    void availabilityChanged();

private:
    std::shared_ptr<Translator> apertium_;
    std::shared_ptr<Translator> model_;
    std::unique_ptr<Translator> onOpen_;
    std::unique_ptr<Translator> pivot_;
};

// Engines tried in order (a null engine is left out).
class PreferringTranslator : public Translator {
    Q_OBJECT
public:
    explicit PreferringTranslator(std::vector<std::shared_ptr<Translator>> engines, QObject* parent = nullptr);

    bool canTranslate(const std::optional<QString>& source, const QString& target) const override;
    QFuture<Translation> translate(const QString& text, const std::optional<QString>& source, const QString& target,
                                   TranslationCancelToken cancel = {}) override;
    QFuture<BatchTranslation> translateBatch(const QList<TranslationRequest>& items,
                                             const std::optional<QString>& source, const QString& target,
                                             TranslationCancelToken cancel = {}) override;
    // As the engine that would serve the pair.
    bool translatesItemByItem(const std::optional<QString>& source, const QString& target) const override;

private:
    // The answer of the first engine from `first` on that serves the pair, or of the next one when it
    // is unavailable.
    template <typename Result, typename Call>
    QFuture<Result> answerFrom(size_t first, const std::optional<QString>& source, const QString& target, Call call);
    std::optional<size_t> nextEngine(size_t first, const std::optional<QString>& source, const QString& target) const;

    std::vector<std::shared_ptr<Translator>> engines_;
};

}   // namespace tallowpin
