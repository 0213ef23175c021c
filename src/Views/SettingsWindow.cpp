#include "Views/SettingsWindow.h"

#include "App/AppState.h"
#include "App/IngestSync.h"
#include "Views/Components/FocusRing.h"
#include "Views/Categories/CategoryManagerContent.h"
#include "Views/IconMap.h"
#include "Views/Settings/AboutSettingsPane.h"
#include "Views/Settings/DataSettingsPane.h"
#include "Views/Settings/GeneralSettingsPane.h"
#include "Views/Settings/IntelligenceSettingsPane.h"
#include "Views/Settings/TagsSettingsPane.h"
#include "Views/UiFont.h"

#include <QEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tallowpin {

SettingsServices SettingsWindow::applicationServices()
{
    SettingsServices services;
    services.version = SettingsServices::builtVersion();
    services.build = SettingsServices::builtNumber();
    return services;
}

SettingsWindow::SettingsWindow(AppState& state, QWidget* parent) : SettingsWindow(state, applicationServices(), parent)
{}

SettingsWindow::SettingsWindow(AppState& state, const SettingsServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(fixedWidth, fixedHeight);
    FocusRing::install();
    const SettingsServices resolved = services.resolved(state.viewServices());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 4, 2, 2);
    tabs_ = new QTabWidget(this);
    // Six tabs side by side within the fixed width: a smaller label and icon than the form's.
    tabs_->setUsesScrollButtons(false);
    tabs_->setIconSize(QSize(13, 13));
    tabs_->tabBar()->setFont(uiFont(11.5));
    tabs_->tabBar()->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->setExpanding(true);
    layout->addWidget(tabs_);

    general_ = new GeneralSettingsPane(state_, tabs_);
    auto* categoriesPage = new QWidget(tabs_);
    auto* categoriesLayout = new QVBoxLayout(categoriesPage);
    categoriesLayout->setContentsMargins(0, 4, 0, 0);
    categories_ = new CategoryManagerContent(state_, categoriesPage);
    categoriesLayout->addWidget(categories_);
    intelligence_ = new IntelligenceSettingsPane(state_, resolved, tabs_);
    tags_ = new TagsSettingsPane(state_, tabs_);
    data_ = new DataSettingsPane(state_, *resolved.media, tabs_);
    about_ = new AboutSettingsPane(resolved.version, resolved.build, tabs_);
    // The port the endpoint really listens on, which the environment or a busy port may have moved.
    const auto showPort = [this] { about_->setPort(state_.ingest().endpointPort()); };
    showPort();
    connect(&state_, &AppState::serverRunningChanged, about_, showPort);
    connect(&state_, &AppState::serverChanged, about_, showPort);

    tabs_->addTab(general_, QStringLiteral("General"));
    tabs_->addTab(categoriesPage, QStringLiteral("Categories"));
    tabs_->addTab(intelligence_, QStringLiteral("Intelligence"));
    tabs_->addTab(tags_, QStringLiteral("Tags"));
    tabs_->addTab(data_, QStringLiteral("Data"));
    tabs_->addTab(about_, QStringLiteral("About"));
    // Every page on the window's colour, as the scrolling ones are: the style's tab frame behind the
    // others is a lighter grey in dark, on which the secondary texts and the fields' edges fade.
    for (int i = 0; i < tabs_->count(); ++i) {
        tabs_->widget(i)->setAutoFillBackground(true);
        tabs_->widget(i)->setBackgroundRole(QPalette::Window);
    }
    paintTabIcons();

    // This window, by reference: another window may be the active one by now.
    connect(tags_, &TagsSettingsPane::tagChosen, this, [this] { close(); });
}

void SettingsWindow::paintTabIcons()
{
    static const char* const symbols[] = {"gearshape", "folder", "sparkles", "number", "externaldrive", "info.circle"};
    for (int i = 0; i < tabs_->count() && i < 6; ++i)
        tabs_->setTabIcon(i, IconMap::icon(QString::fromLatin1(symbols[i]), palette().color(QPalette::WindowText), 13));
}

void SettingsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && tabs_)
        paintTabIcons();
}

}   // namespace tallowpin
