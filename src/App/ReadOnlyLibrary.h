#pragma once

namespace tallowpin {

class AppState;
class Pipeline;

// A library found damaged at start-up is kept as it was found (Database::keepAsFound): nothing is
// written into it for the rest of the run, while reading, searching and the export go on. The store
// refuses every write itself; these are the state's answers to it.
namespace ReadOnlyLibrary {

// Whether the state's library is kept as found.
bool isReadOnly(const AppState& state);
// For an edit of the user's: true, with a toast that says why, while the library is read-only.
bool refuseEdit(AppState& state);
// The check found the file damaged: the state's pipeline (when it has one) stops and the lasting
// notice says what now.
void foundDamaged(AppState& state, Pipeline* pipeline);

}   // namespace ReadOnlyLibrary
}   // namespace tallowpin
