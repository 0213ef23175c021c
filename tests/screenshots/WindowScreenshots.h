#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tallowpin {

class MainWindow;

// Pictures of the main window for review, taken by the render program (scripts/screenshots runs it)
// into the folder it is given: after the first reload the window is saved at 1440 × 900
// and at 1366 × 768 (the size in each file's name) as gallery, list, selection (three posts selected,
// with the bulk-action bar), inspector-unfiled (the details of a post left unfiled), japanese (a
// post in Japanese in the gallery and the details), viewer (the media viewer with its panel on a
// post with a note), search (text typed into the search field) and sidebar-hidden, each once its
// images have loaded and its animations ended; then the application quits (with status 1 when a
// picture could not be written).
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

}   // namespace tallowpin
