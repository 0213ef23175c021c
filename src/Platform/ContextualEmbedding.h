#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tallowpin {

// A contextual word embedding: for a text, one vector per token, every vector of the model's one fixed
// dimension. It has an asset state that can be asked for and requested, and a load that can fail, so a
// model whose weights arrive later can take this place without touching its callers.
class ContextualEmbedding {
public:
    enum class Script { latin };

    // The token vectors of one text, one after another.
    struct TokenVectors {
        int dimension = 0;
        std::vector<float> values;   // count() × dimension floats

        int count() const { return dimension > 0 ? int(values.size() / size_t(dimension)) : 0; }
        std::span<const float> token(int index) const
        {
            return {values.data() + size_t(index) * size_t(dimension), size_t(dimension)};
        }
    };

    virtual ~ContextualEmbedding() = default;

    // The embedding for a script, or nothing when no model covers it.
    static std::unique_ptr<ContextualEmbedding> forScript(Script script);

    // Whether the model's assets are on this machine.
    virtual bool hasAvailableAssets() const = 0;
    // Asks for the assets; `completion` gets whether they are available afterwards. It may be called
    // on another thread.
    virtual void requestAssets(std::function<void(bool available)> completion) = 0;
    // Loads the model; false when that fails.
    virtual bool load() = 0;
    // The dimension of every token vector (0 before a successful load is allowed).
    virtual int dimension() const = 0;
    // The token vectors of `text`; nothing when the model is not loaded or cannot embed the text.
    virtual std::optional<TokenVectors> embeddingResult(const QString& text) const = 0;
};

}   // namespace tallowpin
