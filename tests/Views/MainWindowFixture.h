#pragma once

#include "App/AppStateFixture.h"
#include "Desktop/AppearancePalette.h"
#include "Views/MainWindow.h"
#include "Views/Motion.h"

#include <QApplication>
#include <QPalette>
#include <QTest>

#include <memory>

namespace tallowpin::test {

// A main window over a state of the state fixture, drawn on the light palette with motion off. The
// state never reaches beyond its temporary folder: a start opens the library there and listens on a
// free port.
class MainWindowFixture : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        saved_ = QApplication::palette();
        QApplication::setPalette(AppearancePalette::light());
        Motion::setEnabled(false);
    }
    void TearDown() override
    {
        window.reset();
        state.reset();
        Motion::setEnabled(true);
        QApplication::setPalette(saved_);
    }

    // Notices that stay until a test has read them.
    static AppState::Timings lastingToasts()
    {
        AppState::Timings timings = fastTimings();
        timings.toastLifetime = std::chrono::seconds(30);
        return timings;
    }

    // Services whose start opens the library in the temporary folder (or `dataFolder`) and listens on a
    // free port.
    AppState::Services keptLocal(const QString& dataFolder = {}) const
    {
        AppState::Services services;
        services.dataFolder = dataFolder.isEmpty() ? folder.filePath(QStringLiteral("data")) : dataFolder;
        services.port = 0;
        return services;
    }

    MainWindow& makeWindow()
    {
        window = std::make_unique<MainWindow>(*state);
        window->resize(1440, 900);
        return *window;
    }

    // Shows the window and gives it the keyboard, as a user's active window.
    void showActive()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    std::unique_ptr<MainWindow> window;

private:
    QPalette saved_;
};

}   // namespace tallowpin::test
