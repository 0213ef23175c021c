#include "App/ReadOnlyLibrary.h"

#include "App/AppState.h"
#include "Intelligence/Pipeline.h"

namespace tallowpin::ReadOnlyLibrary {

bool isReadOnly(const AppState& state)
{
    return state.libraryIsReadOnly();
}

bool refuseEdit(AppState& state)
{
    if (!isReadOnly(state))
        return false;
    state.showToast(QStringLiteral("lock.fill"),
                    QStringLiteral("Not saved: the library is read-only until its damaged file is repaired"));
    return true;
}

void foundDamaged(AppState& state, Pipeline* pipeline)
{
    // What would go on asking the store for writes stops here; the endpoint answers ingests 503 by the
    // store's own flag (see IngestSync::startServer).
    if (pipeline)
        pipeline->stop();
    state.setPipelinePending(0);
    state.showLastingToast(QStringLiteral("exclamationmark.triangle"),
                           QStringLiteral("The library file is damaged: before anything else, export your bookmarks "
                                          "(Settings › Data › Export library as JSON…). Until the file is repaired, "
                                          "the library is read-only: nothing is added or changed"));
}

}   // namespace tallowpin::ReadOnlyLibrary
