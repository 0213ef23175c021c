#pragma once

#include "Platform/Services.h"

#include <QString>

#include <memory>

namespace tallowpin {

// Makes the process's long-lived services once, each after what it uses (the HTTP client, the
// in-process engine, the embedded server, the vision backend, the sentence embeddings and the
// similarity vectors over them, the media folder and its image loader, the model downloader, the
// transcript runner), hands them out as `Services` and ends them in reverse when it goes. The application makes one set at start-up; a state made
// without one, and a test, makes its own. Made and ended on the main thread (the downloader lives
// there).
class ProcessServices {
public:
    struct Options {
        QString mediaFolder;   // the library's media folder; empty: MediaStore::defaultBasePath()
    };

    ProcessServices();
    explicit ProcessServices(Options options);
    ~ProcessServices();

    ProcessServices(const ProcessServices&) = delete;
    ProcessServices& operator=(const ProcessServices&) = delete;

    const Services& services() const { return services_; }

    // Stops the embedded server's child when the application quits.
    void stopServerOnQuit();
    // Tells the transcriptions still running to stop and waits for them; for a set that is kept
    // past the application's end, called as the application goes.
    void stopWork();

private:
    struct Owned;
    std::unique_ptr<Owned> owned_;
    Services services_;
};

}   // namespace tallowpin
