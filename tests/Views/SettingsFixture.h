#pragma once

#include "App/AppStateOperationsFixture.h"
#include "Intelligence/ModelDownloader.h"
#include "Media/MediaStore.h"
#include "Desktop/AppearancePalette.h"
#include "Platform/FetchPolicy.h"
#include "Platform/SettingsKeys.h"
#include "Views/Motion.h"
#include "Views/SettingsWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPromise>
#include <QTabWidget>
#include <QTest>

#include <deque>
#include <memory>

namespace tallowpin::test {

// Answers that a test gives by hand, in any order: every call makes one pending answer.
template <typename T>
class ScriptedAnswers {
public:
    QFuture<T> ask()
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        pending_.push_back(promise);
        return promise->future();
    }

    int asked() const { return int(pending_.size()); }

    // Answers call `index` (counted from 0 over all calls).
    void answer(int index, const T& value)
    {
        if (pending_.at(size_t(index))->future().isFinished())
            return;
        pending_.at(size_t(index))->addResult(value);
        pending_.at(size_t(index))->finish();
    }
    void abandon(int index)
    {
        pending_.at(size_t(index))->future().cancel();
        pending_.at(size_t(index))->finish();
    }
    void answerLast(const T& value) { answer(asked() - 1, value); }

private:
    std::deque<std::shared_ptr<QPromise<T>>> pending_;
};

// A settings window over a real store, a media folder and a model folder of its own, a downloader that
// reaches nothing (its model folder is temporary, its server stop does nothing), and availability and
// backend lines answered by the test.
class SettingsFixture : public AppStateOperationsFixture {
protected:
    void SetUp() override
    {
        AppStateOperationsFixture::SetUp();
        savedPalette_ = QApplication::palette();
        QApplication::setPalette(AppearancePalette::light());
        Motion::setEnabled(false);
        ASSERT_TRUE(mediaFolder.isValid() && modelFolder.isValid());
        MediaStore::Options mediaOptions;
        mediaOptions.basePath = mediaFolder.filePath(QStringLiteral("Media"));
        media = std::make_unique<MediaStore>(mediaOptions);
        makeDownloader();
    }

    void TearDown() override
    {
        window.reset();
        downloader.reset();
        Motion::setEnabled(true);
        QApplication::setPalette(savedPalette_);
    }

    void makeDownloader()
    {
        window.reset();
        ModelDownloader::Options options;
        options.folder = modelFolder.filePath(QStringLiteral("VisionModel"));
        options.policy = FetchPolicy::admittingLoopback();
        options.stopServer = [this] { ++serverStops; };
        downloader = std::make_unique<ModelDownloader>(options);
    }

    SettingsServices services(bool realVisionStatus = false)
    {
        SettingsServices s;
        s.downloader = downloader.get();
        s.media = media.get();
        s.availability = [this] { return availability.ask(); };
        if (!realVisionStatus)
            s.visionStatus = [this] { return visionStatus.ask(); };
        s.version = version;
        s.build = build;
        return s;
    }

    SettingsWindow& makeWindow(bool realVisionStatus = false)
    {
        window = std::make_unique<SettingsWindow>(*state, services(realVisionStatus));
        window->show();
        settle();
        return *window;
    }

    // Shows the tab with this title.
    void openTab(const QString& title)
    {
        QTabWidget* tabs = window->tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == title)
                tabs->setCurrentIndex(i);
        }
        settle();
    }

    // Puts the files of a downloaded model for `id` into the downloader's folder.
    void placeModelFiles(const QString& id)
    {
        const QDir dir(modelFolder.filePath(QStringLiteral("VisionModel")));
        QDir().mkpath(dir.path());
        for (const char* name : {"model.gguf", "mmproj.gguf"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("gguf");
        }
        QFile marker(dir.filePath(QStringLiteral("model-id.txt")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(id.toUtf8());
    }

    static void settle(int ms = 60)
    {
        waitUntil([] { return false; }, ms);
    }

    // Writes the widget as a PNG when TALLOWPIN_RENDER_DIR names a folder, for a person to look at.
    static void render(QWidget& widget, const QString& name)
    {
        const QByteArray dir = qgetenv("TALLOWPIN_RENDER_DIR");
        QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        widget.render(&image);
        EXPECT_FALSE(image.isNull());
        if (!dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
        }
    }

    static void useDark() { QApplication::setPalette(AppearancePalette::dark()); }
    static void useLight() { QApplication::setPalette(AppearancePalette::light()); }

    TempFolder mediaFolder;
    TempFolder modelFolder;
    std::unique_ptr<MediaStore> media;
    std::unique_ptr<ModelDownloader> downloader;
    ScriptedAnswers<LanguageModel::Availability> availability;
    ScriptedAnswers<QString> visionStatus;
    QString version;
    QString build;
    int serverStops = 0;
    std::unique_ptr<SettingsWindow> window;

private:
    QPalette savedPalette_;
};

}   // namespace tallowpin::test
