#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tallowpin {

class MainWindow;

// Pictures of the main window for review, taken by the render program (scripts/screenshots runs it)
// into the folder it is given: after the first reload the window is saved as
// gallery.png, list.png, selection.png (three posts selected, with the bulk-action bar) and
// sidebar-hidden.png, each once its images have loaded and its animations ended; then the
// application quits (with status 1 when a picture could not be written).
class WindowScreenshots : public QObject {
    Q_OBJECT
public:
    WindowScreenshots(MainWindow& window, const QString& folder);

private:
    struct Shot {
        QString name;
        std::function<void()> prepare;
    };

    void next();
    void waitAndCapture(int waitedMs);

    MainWindow& window_;
    QString folder_;
    QList<Shot> shots_;
    int index_ = 0;
    bool failed_ = false;
};

} // namespace tallowpin
