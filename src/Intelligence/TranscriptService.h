#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <optional>

namespace tallowpin {

// The speech transcript of a post's video.
//
// The answer is one of three:
// - nothing: the on-device speech model for the language is not installed yet; the caller may ask
//   again later;
// - the empty text: no transcript can be made (no speech model matches the language, the download or
//   the audio export fails, recognition fails); asking again would give the same answer;
// - otherwise the transcript, cut to its first 4000 characters.
//
// No speech model is installed in this build, so every request answers nothing at once, and posts
// stay candidates for a later run once a model is available. The call never fails.
namespace TranscriptService {

// The longest transcript kept, in characters.
constexpr int maxCharacters = 4000;

QFuture<std::optional<QString>> transcribe(const QUrl& remoteVideoURL, const std::optional<QString>& languageCode);

} // namespace TranscriptService

} // namespace tallowpin
