#pragma once

#include "Platform/ContextualEmbedding.h"

#include <QStringList>

namespace tallowpin {

// Our contextual embedding for Latin-script text. It needs no downloaded weights: every token vector is
// built from hashed features of the token (the word, its leading letters, its character 3- and 4-grams)
// and of its neighbourhood (the word pairs it forms with the words before and after it). The hash is
// FNV-1a over UTF-8 with a fixed bit mixer, so a text gets the same vectors on every run and machine.
//
// Text is compared without case and without diacritics (compatibility decomposition, marks dropped),
// so "Café" and "cafe" are one word. Web addresses are skipped. Very frequent function words of the
// common Latin-script languages and very short words weigh less, so that texts are compared by the
// words that carry their meaning. Han and kana characters count as one token each.
class HashedContextualEmbedding final : public ContextualEmbedding {
public:
    static constexpr int modelDimension = 512;

    bool hasAvailableAssets() const override { return true; }
    void requestAssets(std::function<void(bool available)> completion) override;
    bool load() override;
    int dimension() const override { return loaded_ ? modelDimension : 0; }
    std::optional<TokenVectors> embeddingResult(const QString& text) const override;

    // The normalized words of `text`, in order, as the model sees them.
    static QStringList tokens(const QString& text);

private:
    bool loaded_ = false;
};

}   // namespace tallowpin
