#pragma once

#include "Models/EmbeddingCandidate.h"
#include "Models/Vector.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tallowpin {

// Stateless functions behind boards. Curation picks the posts that fill a new board from a free-text
// prompt, weighing full-text hits (phrases before single words), the sentence-embedding relevance to
// the prompt, the distances between image feature prints, a light or dark tone asked for in the prompt
// and a random choice of which of the best few posts open the board. When too few posts have a feature
// print, or the prompt has no embedding, a text-only curation (maximal marginal relevance over sentence
// embeddings) takes over.
namespace Moodboard {

using Vector = tallowpin::Vector;

// One post that may go onto a board: its id and its unit-length sentence embedding.
using Candidate = EmbeddingCandidate;

// Feature prints and mean luminances (0...1) by post id.
using Prints = QHash<QString, Vector>;
using Lumas = QHash<QString, float>;

// A closed band of luminance.
struct Tone {
    float lower = 0.0f;
    float upper = 1.0f;

    bool contains(float luminance) const { return luminance >= lower && luminance <= upper; }
    bool operator==(const Tone&) const = default;
};

// Where curation gets the prompt's sentence vector and its randomness.
struct Options {
    // Embeds a text, waiting for the result (the state's: its embedding service); empty: the prompt has
    // no embedding.
    std::function<std::optional<Vector>(const QString&)> embed;
    // Seeds the opener shuffle, so that the same inputs give the same board; empty draws a fresh seed
    // for every call.
    std::optional<quint64> seed;
};

// The chosen post ids in board order: at most `count`, no id twice, empty without candidates.
//
// `candidates` are the posts with an image and a sentence embedding, newest captured first; `prints`
// and `lumas` the feature prints and stored luminances; `ftsPhraseIds` and `ftsSeedIds` the full-text
// hits of the prompt's word pairs and of its single words, best first. Runs on the shared thread pool
// and never fails.
QFuture<QStringList> curateVisual(QString prompt, std::vector<Candidate> candidates, Prints prints, Lumas lumas,
                                  QStringList ftsPhraseIds, QStringList ftsSeedIds, int count, Options options = {});

// The text-only curation: up to `count` ids in pick order, by maximal marginal relevance over the
// sentence embeddings; the `count` first candidates when the prompt has no embedding.
QFuture<QStringList> curate(QString prompt, std::vector<Candidate> candidates, int count, Options options = {});

// The same two curations on the calling thread, which waits for the prompt's embedding (never the main
// thread in the application).
QStringList curateVisualSync(const QString& prompt, const std::vector<Candidate>& candidates, const Prints& prints,
                             const Lumas& lumas, const QStringList& ftsPhraseIds, const QStringList& ftsSeedIds,
                             int count, const Options& options = {});
QStringList curateSync(const QString& prompt, const std::vector<Candidate>& candidates, int count,
                       const Options& options = {});

// The luminance band a prompt asks for: 0.5...1 when it contains a light word and no dark word,
// 0...0.5 for the reverse, nothing for both or neither. Words are matched as plain substrings of the
// lower-cased prompt, so "highlight" asks for light and "blackboard" for dark.
std::optional<Tone> requestedTone(const QString& prompt);

// The words of a prompt for the full-text searches: the pieces between characters that are neither a
// letter nor a number, empty pieces dropped, each in the case and order in which it was typed
// ("bright, minimal UI/UX" gives bright, minimal, UI, UX). The store applies its own word rules.
QStringList promptTerms(const QString& prompt);

// The name of the folder a board's brief is exported into: the board's name with spaces as "-",
// lower-cased, "-brief" appended. A board name is the user's text, so only letters, digits, "-" and
// "_" are kept (anything else becomes "-"), the name is cut to 80 characters and an empty name
// becomes "board"; the result is always a single, harmless path component.
QString briefFolderName(const QString& boardName);

// The Euclidean distance of two feature prints; the largest finite float when their lengths differ or
// they are empty.
float printDistance(const Vector& a, const Vector& b);

}   // namespace Moodboard

}   // namespace tallowpin
