#pragma once

#include <QString>

namespace tallowpin {

// The fixed conditions of the pivot queue: no pivot text, some text, a language code that is not
// English, undetermined or of no linguistic content. Shared, word for word, by the queue's read and
// its partial index, so that the read can use the index.
const QString& pivotQueueCondition();

}   // namespace tallowpin
