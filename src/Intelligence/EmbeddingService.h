#pragma once

#include "Platform/ContextualEmbedding.h"
#include "Platform/SerialExecutor.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tallowpin {

// The one producer of sentence embeddings in the process (the application makes it at start-up,
// Services::embeddings): a text's token vectors from the Latin-script
// contextual embedding, mean-pooled and scaled to unit length, so that the dot product of two sentence
// vectors is their cosine similarity. Calls run one at a time on the service's own executor.
//
// It also owns the byte form of every stored vector of the library (sentence embeddings and image
// feature prints): the floats in index order, each 4 bytes of IEEE 754 single precision, little-endian,
// with nothing before, between or after them.
class EmbeddingService {
public:
    using Vector = std::vector<float>;
    using ModelFactory = std::function<std::unique_ptr<ContextualEmbedding>()>;

    // Longest text prefix, in user-perceived characters, that is embedded.
    static constexpr int maxCharacters = 600;

    // `factory` makes the contextual embedding; empty means the Latin-script model of the platform layer.
    explicit EmbeddingService(ModelFactory factory = {});
    ~EmbeddingService();

    EmbeddingService(const EmbeddingService&) = delete;
    EmbeddingService& operator=(const EmbeddingService&) = delete;

    // The sentence vector of `text`; nothing for a blank text, while the model or its assets are not
    // available (the assets are requested once), on a model error, or when the pooled vector is zero.
    // Never fails. Must not be waited for from a job of this service's own executor. The vectors of
    // the last few texts are kept and handed out again at once: the enrichment asks for the vector
    // of a post's text twice in a row when it files the post by similarity.
    QFuture<std::optional<Vector>> vector(const QString& text);
    static constexpr size_t keptVectors = 8;

    // The dot product of `a` and `b` accumulated in 32-bit floats; 0 when `a` is empty or the lengths differ.
    static float cosine(std::span<const float> a, std::span<const float> b);
    // The stored byte form of `v`; empty bytes for an empty vector.
    static QByteArray encode(std::span<const float> v);
    // Reads the stored byte form: as many floats as whole 4-byte groups the bytes hold; a trailing
    // remainder is ignored.
    static Vector decode(const QByteArray& bytes);

private:
    std::optional<Vector> compute(const QString& text);
    ContextualEmbedding* loadedModel();

    std::optional<Vector> keptVector(const QString& text) const;
    void keep(const QString& text, const Vector& vector);

    ModelFactory factory_;
    // The last vectors made, the newest last, by the text they were asked for.
    mutable std::mutex keptMutex_;
    std::deque<std::pair<QString, Vector>> kept_;
    std::unique_ptr<ContextualEmbedding> model_;
    bool assetsRequested_ = false;
    // Last, so that it stops (finishing the jobs already submitted) before the model goes away.
    SerialExecutor executor_;
};

}   // namespace tallowpin
