/*
 * Reads and writes the user's preferences through SettingsKeys, with no copy held in the state, so
 * each getter returns what is stored at that moment. Two setters also act on the running
 * application: the AI switch is passed to the pipeline, and the appearance is applied to the
 * platform.
 */
#include "App/AppState.h"

#include "Intelligence/Pipeline.h"
#include "Platform/Platform.h"
#include "Platform/SettingsKeys.h"

#include <QTimer>

namespace tallowpin {

bool AppState::aiEnabled() const
{
    return SettingsKeys::readBoolean(SettingsKeys::aiEnabled);
}

void AppState::setAiEnabled(bool enabled)
{
    SettingsKeys::write(SettingsKeys::aiEnabled, enabled);
    // Before start() there is no pipeline; the start-up copies the stored value into it.
    Pipeline* pipeline = pipeline_.get();
    // Runs on the next pass of the event loop, after this setter has returned. With `this` as
    // context, Qt drops the call if the state is destroyed first.
    QTimer::singleShot(0, this, [pipeline, enabled] {
        if (pipeline)
            pipeline->setClassifyEnabled(enabled);
    });
}

AppearanceSetting AppState::appearance() const
{
    // Stored text that names no known appearance counts as `system`.
    return appearanceSettingFromString(SettingsKeys::readTextOr(SettingsKeys::appearance))
        .value_or(AppearanceSetting::system);
}

void AppState::setAppearance(AppearanceSetting appearance)
{
    // Written first, because applyAppearance reads the value back from the settings.
    SettingsKeys::write(SettingsKeys::appearance, toString(appearance));
    applyAppearance();
}

void AppState::applyAppearance()
{
    platform_.applyAppearance(appearance());
}

bool AppState::soundEnabled() const
{
    return SettingsKeys::readBoolean(SettingsKeys::soundEnabled);
}

void AppState::setSoundEnabled(bool enabled)
{
    SettingsKeys::write(SettingsKeys::soundEnabled, enabled);
}

QString AppState::soundName() const
{
    return SettingsKeys::readTextOr(SettingsKeys::soundName);
}

void AppState::setSoundName(const QString& name)
{
    SettingsKeys::write(SettingsKeys::soundName, name);
}

bool AppState::translateEnabled() const
{
    return SettingsKeys::readBoolean(SettingsKeys::translateEnabled);
}

void AppState::setTranslateEnabled(bool enabled)
{
    SettingsKeys::write(SettingsKeys::translateEnabled, enabled);
}

QString AppState::translateTarget() const
{
    return SettingsKeys::readTextOr(SettingsKeys::translateTarget);
}

void AppState::setTranslateTarget(const QString& code)
{
    SettingsKeys::write(SettingsKeys::translateTarget, code);
}

bool AppState::visionEnabled() const
{
    return SettingsKeys::readBoolean(SettingsKeys::visionEnabled);
}

void AppState::setVisionEnabled(bool enabled)
{
    SettingsKeys::write(SettingsKeys::visionEnabled, enabled);
}

}   // namespace tallowpin
