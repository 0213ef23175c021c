#include "ContrastProbe.h"
#include "Views/SettingsFixture.h"

#include "support/FakeModelServer.h"

#include "Views/Onboarding/OnboardingView.h"
#include "Views/Settings/IntelligenceSettingsPane.h"
#include "Views/Settings/TagsSettingsPane.h"
#include "Views/Settings/VisionModelDownloadRow.h"

#include <QLineEdit>
#include <QTabWidget>

namespace tallowpin {
namespace {

using namespace tallowpin::test;

// Every tab of the settings window and the first-run view, light and dark, from a small library: PNG
// files in TALLOWPIN_RENDER_DIR (scripts/screenshots-settings) for a person to look at.
class SettingsRenders : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        makeOperatingState();
        tree({make(QStringLiteral("design"), 1), make(QStringLiteral("logos"), 1, QStringLiteral("design")),
              make(QStringLiteral("code"), 2)});
        QList<Bookmark> posts;
        const QStringList tags{"design", "ui", "typography", "motion", "colour", "grid", "branding"};
        for (int i = 0; i < 14; ++i) {
            Bookmark b = post(QStringLiteral("p%1").arg(i), i);
            b.tags = tags.mid(0, 1 + i % tags.size());
            posts.append(b);
        }
        store(posts);
        await(state->reload());
        state->setServerRunning(true);
        state->setLastSyncAt(QDateTime(QDate(2024, 6, 1), QTime(14, 5)));
        state->setTranslateEnabled(true);
        state->setVisionEnabled(true);
        version = QStringLiteral("0.1.0");
        build = QStringLiteral("7");
    }

    // Shows tab `i` with the language model's status answered and the vision rows drawn.
    void showTab(int i)
    {
        window->tabs()->setCurrentIndex(i);
        settle(120);
        if (visionStatus.asked() > 0)
            visionStatus.answerLast(QStringLiteral("Model not downloaded yet"));
        if (availability.asked() > 0)
            availability.answerLast(LanguageModel::Availability::noServer);
        settle(120);
    }

    void renderAll(const QString& suffix)
    {
        makeWindow();
        for (int i = 0; i < window->tabs()->count(); ++i) {
            showTab(i);
            render(*window, QStringLiteral("settings-%1-%2.png").arg(window->tabs()->tabText(i).toLower(), suffix));
        }
        // The download row while a download runs.
        openTab(QStringLiteral("Intelligence"));
        window->intelligence()->downloadRow()->display(ModelDownloader::Phase::downloading(512, 1024));
        settle();
        render(*window, QStringLiteral("settings-intelligence-downloading-%1.png").arg(suffix));
        // The download finished: the row says so and the backend line is asked again; then the
        // llama-server field with a path where no program is, and with the program.
        IntelligenceSettingsPane& pane = *window->intelligence();
        placeModelFiles(QStringLiteral("qwen3-vl:4b"));
        downloader->refreshForModelChange();
        pane.downloadRow()->display(downloader->phase());
        const auto showing = [&](const QString& path, const QString& status, const QString& name) {
            if (path != pane.programField()->text()) {
                pane.programField()->setText(path);
                emit pane.programField()->editingFinished();
            }
            visionStatus.answerLast(status);
            settle(120);
            render(*window, QStringLiteral("settings-intelligence-%1-%2.png").arg(name, suffix));
        };
        showing(QString(), QStringLiteral("llama-server not found"), QStringLiteral("downloaded"));
        showing(QStringLiteral("/opt/llama/llama-server"), QStringLiteral("llama-server not found"),
                QStringLiteral("noprogram"));
        showing(fakeLlamaServerPath(), QStringLiteral("Embedded model ready (starts on demand)"),
                QStringLiteral("program"));
        SettingsKeys::remove(SettingsKeys::llamaServerPath);
        QDir(modelFolder.filePath(QStringLiteral("VisionModel"))).removeRecursively();
        downloader->refreshForModelChange();
        // A filter that keeps nothing.
        openTab(QStringLiteral("Tags"));
        window->tagsPane()->filterField()->setText(QStringLiteral("zzz"));
        settle();
        render(*window, QStringLiteral("settings-tags-nomatch-%1.png").arg(suffix));

        for (int width : {760, 320}) {
            OnboardingView view(*state);
            view.resize(width, 640);
            view.show();
            settle(120);
            render(view, QStringLiteral("onboarding-%1-%2.png").arg(width).arg(suffix));
        }
        state->setServerRunning(false);
        OnboardingView offline(*state);
        offline.resize(760, 640);
        offline.show();
        settle(120);
        render(offline, QStringLiteral("onboarding-offline-%1.png").arg(suffix));
        state->setServerRunning(true);
    }
};

// Every text of every pane reads at 4.5:1 and every control's edge at 3:1, in each appearance: the
// language model's status answered and the vision rows shown, so that every row is drawn.
TEST_F(SettingsRenders, EveryTextAndControlEdgeOfEveryPaneInBothAppearances)
{
    for (const bool dark : {false, true}) {
        const std::string look = dark ? "dark" : "light";
        SCOPED_TRACE(look);
        if (dark)
            useDark();
        else
            useLight();
        makeWindow();
        for (int i = 0; i < window->tabs()->count(); ++i) {
            showTab(i);
            ContrastProbe probe(*window);
            probe.addWidgets(look + " " + window->tabs()->tabText(i).toStdString());
            EXPECT_GT(probe.check(), 1) << window->tabs()->tabText(i).toStdString();
        }
        window.reset();
        OnboardingView view(*state);
        view.resize(760, 640);
        view.show();
        settle(120);
        ContrastProbe probe(view);
        probe.addWidgets(look + " first run");
        EXPECT_GT(probe.check(), 3);
    }
}

TEST_F(SettingsRenders, EveryTabAndTheFirstRunViewLightAndDark)
{
    useLight();
    renderAll(QStringLiteral("light"));
    useDark();
    renderAll(QStringLiteral("dark"));
}

}   // namespace
}   // namespace tallowpin
