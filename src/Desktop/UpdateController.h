#pragma once

#include <QString>

class QWidget;

namespace tallowpin {

// Software updates. Tallowpin is installed and updated by the system's package manager, so there is
// no feed to poll and nothing is downloaded here: the controller is started at launch and a check
// asked for by the user explains where updates come from.
class UpdateController {
public:
    // Starts the updater. There are no scheduled checks of our own; the package manager schedules its own.
    void startUpdater();
    bool isStarted() const { return started_; }

    // The title and the text of the answer to "Check for Updates…".
    static QString checkTitle();
    static QString packageManagerNotice();

    // A user-initiated check: shows the notice in a window of its own, without blocking the caller.
    void checkForUpdates(QWidget* parent = nullptr);

private:
    bool started_ = false;
};

}   // namespace tallowpin
