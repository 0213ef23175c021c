/*
 * Makes a text's vector in a job on a serial executor and keeps the latest results for reuse.
 * vector() searches the kept vectors on the caller's thread and submits a job only on a miss; the
 * job runs compute(), which loads the model when first needed. The model and the asset flag are
 * touched only inside these jobs and need no lock, while kept_ is reached from both sides and is
 * guarded by keptMutex_.
 */
#include "Intelligence/EmbeddingService.h"

#include "Database/VectorBytes.h"
#include "Models/Graphemes.h"

#include <algorithm>
#include <cmath>

namespace tallowpin {

EmbeddingService::EmbeddingService(ModelFactory factory)
    : factory_(factory ? std::move(factory) : ModelFactory([] {
          return ContextualEmbedding::forScript(ContextualEmbedding::Script::latin);
      })),
      executor_(QStringLiteral("tallowpin.embedding"))
{}

EmbeddingService::~EmbeddingService() = default;

QFuture<std::optional<EmbeddingService::Vector>> EmbeddingService::vector(const QString& text)
{
    if (std::optional<Vector> kept = keptVector(text))
        return QtFuture::makeReadyFuture(std::move(kept));
    return executor_.submit([this, text] {
        std::optional<Vector> made = compute(text);
        if (made)
            keep(text, *made);
        return made;
    });
}

std::optional<EmbeddingService::Vector> EmbeddingService::keptVector(const QString& text) const
{
    const std::lock_guard lock(keptMutex_);
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->first == text)
            return it->second;
    }
    return std::nullopt;
}

void EmbeddingService::keep(const QString& text, const Vector& vector)
{
    const std::lock_guard lock(keptMutex_);
    kept_.emplace_back(text, vector);
    // The oldest entry goes first even if it was just asked for, because a hit does not move it.
    if (kept_.size() > keptVectors)
        kept_.pop_front();
}

ContextualEmbedding* EmbeddingService::loadedModel()
{
    if (model_)
        return model_.get();
    std::unique_ptr<ContextualEmbedding> candidate = factory_();
    if (!candidate)
        return nullptr;
    if (candidate->hasAvailableAssets()) {
        if (!candidate->load())
            return nullptr;   // tried again on the next call
        model_ = std::move(candidate);
        return model_.get();
    }
    // The candidate is dropped while its assets are missing; a later call makes a new one and
    // checks again, but the request goes out once.
    if (!assetsRequested_) {
        assetsRequested_ = true;
        candidate->requestAssets([](bool) {});
    }
    return nullptr;
}

std::optional<EmbeddingService::Vector> EmbeddingService::compute(const QString& text)
{
    // The cut comes before the trim, so 600 leading spaces make a text count as blank whatever
    // follows.
    const QString trimmed = Graphemes::prefix(text, maxCharacters).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    ContextualEmbedding* model = loadedModel();
    if (!model)
        return std::nullopt;
    const std::optional<ContextualEmbedding::TokenVectors> result = model->embeddingResult(trimmed);
    if (!result)
        return std::nullopt;

    const int d = model->dimension();
    if (d <= 0)
        return std::nullopt;
    std::vector<double> sums(size_t(d), 0.0);
    int tokens = 0;
    for (int t = 0; t < result->count(); ++t) {
        const std::span<const float> token = result->token(t);
        const size_t n = std::min(size_t(d), token.size());
        for (size_t i = 0; i < n; ++i)
            sums[i] += double(token[i]);
        ++tokens;
    }
    if (tokens == 0)
        return std::nullopt;

    // Tokens (2, 4) and (4, 4) have the mean (3, 4) of length 5, which gives (0.6, 0.8).
    Vector mean(static_cast<size_t>(d));
    float squares = 0.0f;
    for (size_t i = 0; i < mean.size(); ++i) {
        mean[i] = float(sums[i] / double(tokens));
        squares += mean[i] * mean[i];
    }
    // Written as a negation so that NaN is turned away along with zero.
    if (!(squares > 0.0f))
        return std::nullopt;
    const float norm = std::sqrt(squares);
    for (float& value : mean)
        value /= norm;
    return mean;
}

// Divides by no lengths, so it is a cosine only for unit vectors: (3, 4) with itself gives 25.
// Learning::vote() repeats this sum inline and relies on equal results, so order and precision
// must change in both places.
float EmbeddingService::cosine(std::span<const float> a, std::span<const float> b)
{
    if (a.empty() || a.size() != b.size())
        return 0.0f;
    float sum = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

QByteArray EmbeddingService::encode(std::span<const float> v)
{
    return VectorBytes::encode(v);
}

EmbeddingService::Vector EmbeddingService::decode(const QByteArray& bytes)
{
    return VectorBytes::decode(bytes);
}

}   // namespace tallowpin
