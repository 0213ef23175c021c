#pragma once

#include "App/AppStateFixture.h"
#include "Desktop/AppearancePalette.h"
#include "Platform/TranslatorChoice.h"
#include "Views/Details/DetailContent.h"
#include "Views/Inspector/DetailPanel.h"
#include "Views/Motion.h"
#include "support/FakeTranslator.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QTest>

namespace tallowpin::test {

// A state over a real store, a fake on-open translator and an inspector column 330 wide, drawn on
// the light palette with motion off.
class InspectorFixture : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        savedPalette_ = QApplication::palette();
        QApplication::setPalette(AppearancePalette::light());
        Motion::setEnabled(false);
        translator = std::make_shared<FakeTranslator>(QSet<QString>{QStringLiteral("es"), QStringLiteral("fr")});
        useTranslators(std::make_shared<TranslatorChoice>(translator, nullptr));
    }

    // The state over the library, made again with these translation engines.
    void useTranslators(std::shared_ptr<TranslatorChoice> translators)
    {
        AppState::Timings timings = fastTimings();
        timings.toastLifetime = std::chrono::seconds(30);
        AppState::Services services;
        services.translators = std::move(translators);
        state.reset();
        makeStateWithStore(timings, std::move(services));
    }

    void TearDown() override
    {
        panel.reset();
        state.reset();
        Motion::setEnabled(true);
        QApplication::setPalette(savedPalette_);
    }

    // Stores the posts and loads them into the state, as a reload does.
    void show(const QList<Bookmark>& posts)
    {
        store(posts);
        await(state->reload());
    }

    DetailPanel& makePanel(int height = 900)
    {
        panel = std::make_unique<DetailPanel>(*state);
        panel->resize(330, height);
        panel->show();
        settle();
        return *panel;
    }

    void focus(const QString& id)
    {
        state->setFocusedId(id);
        settle();
    }

    // Lets queued work (layouts, translator answers, store writes) run.
    static void settle(int turns = 3)
    {
        for (int i = 0; i < turns; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    static void useDark() { QApplication::setPalette(AppearancePalette::dark()); }
    static void useLight() { QApplication::setPalette(AppearancePalette::light()); }

    DetailContent* content() const { return panel ? panel->content() : nullptr; }

    template <typename W>
    W* find(const QString& name) const
    {
        return panel->findChild<W*>(name);
    }

    QString labelText(const QString& name) const
    {
        const QLabel* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    bool shown(const QString& name) const
    {
        const QWidget* widget = find<QWidget>(name);
        return widget && widget->isVisibleTo(panel.get());
    }

    // A post with nothing but its text, author and dates.
    static Bookmark bare(const QString& id, const QString& text = QStringLiteral("A plain post about chairs"))
    {
        Bookmark b = post(id, 1, text);
        b.status = EnrichmentStatus::done;
        return b;
    }

    // Writes the panel as a PNG when TALLOWPIN_RENDER_DIR names a folder, for a person to look at.
    void render(const QString& name) const
    {
        const QString folder = qEnvironmentVariable("TALLOWPIN_RENDER_DIR");
        const QImage image = panel->grab().toImage();
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }

    std::shared_ptr<FakeTranslator> translator;
    std::unique_ptr<DetailPanel> panel;

private:
    QPalette savedPalette_;
};

}   // namespace tallowpin::test
