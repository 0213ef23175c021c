#pragma once

#include "Models/IngestPayload.h"

#include <QByteArrayView>

#include <optional>

// The one decoder of the ingest format, reading the JSON text straight into the records.
//
// Rules: the top level is an object. A key that is absent or null leaves its field empty (a post's "id" is
// required and may not be null); a known key whose value has another JSON type, or a null element inside a
// list, refuses the whole payload. Unknown keys are ignored but must be valid JSON; keys match exactly, case
// included; of a repeated key the last one counts. A post or a removal whose id holds a NUL character is
// left out, as it cannot name a post of its own.
namespace tallowpin::IngestDecoder {

std::optional<IngestPayload> decode(QByteArrayView json);

} // namespace tallowpin::IngestDecoder
