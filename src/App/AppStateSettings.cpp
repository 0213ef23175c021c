#include "App/AppState.h"

#include "Intelligence/Pipeline.h"
#include "Platform/Platform.h"
#include "Platform/SettingsStore.h"

#include <QTimer>

namespace tallowpin {

namespace {

const QString aiEnabledKey = QStringLiteral("aiEnabled");
const QString appearanceKey = QStringLiteral("appearance");
const QString soundEnabledKey = QStringLiteral("soundEnabled");
const QString soundNameKey = QStringLiteral("soundName");
const QString translateEnabledKey = QStringLiteral("translateEnabled");
const QString translateTargetKey = QStringLiteral("translateTarget");
const QString visionEnabledKey = QStringLiteral("visionEnabled");

} // namespace

bool AppState::aiEnabled() const
{
    return SettingsStore::boolean(aiEnabledKey).value_or(true);
}

void AppState::setAiEnabled(bool enabled)
{
    SettingsStore::setBoolean(aiEnabledKey, enabled);
    // Before start() there is no pipeline; the start-up copies the stored value into it.
    Pipeline* pipeline = pipeline_.get();
    QTimer::singleShot(0, this, [pipeline, enabled] {
        if (pipeline)
            pipeline->setClassifyEnabled(enabled);
    });
}

AppearanceSetting AppState::appearance() const
{
    const std::optional<QString> raw = SettingsStore::text(appearanceKey);
    if (!raw)
        return AppearanceSetting::system;
    return appearanceSettingFromString(*raw).value_or(AppearanceSetting::system);
}

void AppState::setAppearance(AppearanceSetting appearance)
{
    SettingsStore::setText(appearanceKey, toString(appearance));
    applyAppearance();
}

void AppState::applyAppearance()
{
    platform_.applyAppearance(appearance());
}

bool AppState::soundEnabled() const
{
    return SettingsStore::boolean(soundEnabledKey).value_or(true);
}

void AppState::setSoundEnabled(bool enabled)
{
    SettingsStore::setBoolean(soundEnabledKey, enabled);
}

QString AppState::soundName() const
{
    return SettingsStore::text(soundNameKey).value_or(QStringLiteral("Pop"));
}

void AppState::setSoundName(const QString& name)
{
    SettingsStore::setText(soundNameKey, name);
}

bool AppState::translateEnabled() const
{
    return SettingsStore::boolean(translateEnabledKey).value_or(false);
}

void AppState::setTranslateEnabled(bool enabled)
{
    SettingsStore::setBoolean(translateEnabledKey, enabled);
}

QString AppState::translateTarget() const
{
    return SettingsStore::text(translateTargetKey).value_or(QStringLiteral("tr"));
}

void AppState::setTranslateTarget(const QString& code)
{
    SettingsStore::setText(translateTargetKey, code);
}

bool AppState::visionEnabled() const
{
    return SettingsStore::booleanReading(visionEnabledKey);
}

void AppState::setVisionEnabled(bool enabled)
{
    SettingsStore::setBoolean(visionEnabledKey, enabled);
}

} // namespace tallowpin
