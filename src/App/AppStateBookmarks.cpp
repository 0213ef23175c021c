/*
 * Closes the viewer by setting its state to no value.
 */
#include "App/AppState.h"

namespace tallowpin {

void AppState::closeViewer()
{
    setViewer(std::nullopt);
}

} // namespace tallowpin
