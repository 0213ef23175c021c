#pragma once

#include "Platform/LanguageModel.h"
#include "Platform/Translator.h"

#include <QMutex>
#include <QThreadPool>

#include <chrono>
#include <memory>

namespace tallowpin {

// Translation by the language model, into any language and from any (the model finds the source out).
// Every text is one request with the fixed instruction "Translate the text into <language>. Output only
// the translation." and the text alone as the prompt, so a post's text steers nothing but its own
// translation. A text over 4,000 characters is translated in pieces of at most that many, cut at line
// breaks, else at sentence ends, and the translations joined in order; a text of nothing but space is
// its own (empty) translation without a request. An empty reply, or one longer than four times the
// text plus 200 characters, fails. A batch is translated item by item.
//
// canTranslate() answers from the model's last known availability, which is learned in the background
// at construction, after every request, and again when it is older than a minute.
class LanguageModelTranslator : public Translator {
    Q_OBJECT
public:
    static constexpr qsizetype maxInputCharacters = 4000;
    static constexpr qsizetype replyFactor = 4;
    static constexpr qsizetype replyAllowance = 200;
    static constexpr double temperature = 0.1;
    static constexpr std::chrono::seconds availabilityLifetime{60};

    explicit LanguageModelTranslator(std::shared_ptr<LanguageModel> model, QObject* parent = nullptr);
    ~LanguageModelTranslator() override;

    bool canTranslate(const std::optional<QString>& source, const QString& target) const override;
    QFuture<Translation> translate(const QString& text, const std::optional<QString>& source, const QString& target,
                                   TranslationCancelToken cancel = {}) override;
    QFuture<BatchTranslation> translateBatch(const QList<TranslationRequest>& items,
                                             const std::optional<QString>& source, const QString& target,
                                             TranslationCancelToken cancel = {}) override;

    bool translatesItemByItem(const std::optional<QString>& source, const QString& target) const override;

    // One piece of a long text and the space that followed it there.
    struct Piece {
        QString text;
        QString separator;
        bool operator==(const Piece&) const = default;
    };
    // The pieces a text is sent in: each at most `maxInputCharacters` long and without space at its
    // ends; the pieces and their separators, joined, give the text again without its trailing space.
    static QList<Piece> pieces(const QString& text);

    // Asks the model for its availability again, in the background.
    void refreshAvailability() const;

    // "Translate the text into Turkish. Output only the translation." for "tr"; a code no language
    // name is known for stands for itself.
    static QString instruction(const QString& target);

private:
    Translation translateNow(const QString& text, const QString& target, const TranslationCancelToken& cancel) const;
    Translation translatePiece(const QString& text, const QString& target, const TranslationCancelToken& cancel) const;
    void learnAvailability(bool available) const;

    std::shared_ptr<LanguageModel> model_;
    mutable QMutex mutex_;
    mutable bool available_ = false;
    mutable bool refreshing_ = false;
    mutable std::chrono::steady_clock::time_point learnedAt_{};
    mutable QThreadPool pool_;
};

}   // namespace tallowpin
