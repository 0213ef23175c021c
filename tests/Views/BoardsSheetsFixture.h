#pragma once

#include "ViewsFixture.h"

#include "App/AppStateRoot.h"
#include "support/FakePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <memory>

namespace tallowpin::test {

// The board sheets over a state of their own; pictures of them go to TALLOWPIN_RENDER_DIR when set.
class BoardsSheetsFixture : public ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        makeState();
    }
    void TearDown() override
    {
        state.reset();
        ViewsFixture::TearDown();
    }

    // Makes the state anew with these services (a store, for one); views made over the old one go first.
    void makeState(AppState::Services services = {})
    {
        state.reset();
        AppState::Timings timings;
        timings.toastLifetime = std::chrono::seconds(30);
        state = std::make_unique<AppStateRoot>(platform, timings, std::move(services));
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const Toast& toast : state->toasts())
            texts << toast.symbol + QLatin1Char('|') + toast.text;
        return texts;
    }

    // Writes the widget as drawn now, when a folder for pictures is set.
    static void render(QWidget& widget, const QString& name)
    {
        QCoreApplication::processEvents();   // a switch of palette reaches the widgets first
        const QString folder = qEnvironmentVariable("TALLOWPIN_RENDER_DIR");
        const qreal ratio = 2;
        QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        widget.render(&image);
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    FakePlatform platform;
    std::unique_ptr<AppStateRoot> state;
};

}   // namespace tallowpin::test
