#include "Intelligence/TranscriptService.h"

namespace tallowpin::TranscriptService {

QFuture<std::optional<QString>> transcribe(const QUrl& remoteVideoURL, const std::optional<QString>& languageCode)
{
    Q_UNUSED(remoteVideoURL);
    Q_UNUSED(languageCode);
    // Without an installed speech model the answer is "not yet", never "impossible".
    return QtFuture::makeReadyFuture(std::optional<QString>());
}

} // namespace tallowpin::TranscriptService
