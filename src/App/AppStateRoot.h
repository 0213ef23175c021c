#pragma once

#include "App/AppState.h"

namespace tallowpin {

// The state as the code that builds it holds it: the state, and beside it the face that only its
// builder keeps, with the store, the pipeline and the endpoint that start() opens and the process's
// services. The views are handed the state (or one of its areas) and never this.
class AppStateRoot final : public AppState {
public:
    using AppState::AppState;

    // Empty until start().
    using AppState::db;
    using AppState::pipeline;
    using AppState::server;
    // The process's long-lived services (the given ones, else the state's own set).
    using AppState::processServices;
};

}   // namespace tallowpin
