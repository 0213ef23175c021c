/*
 * Hands decoding to IngestDecoder and writes a payload back as JSON with the shared ingest
 * writers.
 */
#include "Models/IngestPayload.h"

#include "Models/IngestDecoder.h"
#include "Models/IngestJson.h"

namespace tallowpin {

using namespace IngestJson;

std::optional<IngestPayload> IngestPayload::decode(QByteArrayView json)
{
    return IngestDecoder::decode(json);
}

QJsonObject IngestPayload::toJson() const
{
    QJsonObject o;
    writeRecordList(o, QLatin1StringView("bookmarks"), bookmarks);
    // A present but empty list is written as [], and only an absent one omits the key.
    if (removals)
        o.insert(QLatin1StringView("removals"), QJsonArray::fromStringList(*removals));
    return o;
}

}   // namespace tallowpin
