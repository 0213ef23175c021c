#include "Views/MainWindow.h"

#include "App/AppState.h"
#include "App/TranslationWorker.h"

#include <QShowEvent>

namespace tallowpin {

MainWindow::MainWindow(AppState& state, QWidget* parent)
    : QMainWindow(parent), state_(state), translationWorker_(new TranslationWorker(state, this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tallowpin"));
    resize(1200, 780);
    setMinimumSize(720, 480);
    // The library view takes this place.
    setCentralWidget(new QWidget);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Every showing starts the state; it opens the library only once, and a start that failed is
    // tried again here.
    state_.start();
}

} // namespace tallowpin
