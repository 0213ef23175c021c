#pragma once

#include <QString>
#include <QUrl>

namespace tallowpin {

// The settings of the vision-language model backends, read anew at every call. Their names, readings
// and defaults are those of the one settings table (SettingsKeys).
namespace VisionSettings {

// "visionEnabled": the local vision model is switched on (default false; read leniently, like the
// application state's switch).
bool visionEnabled();
// "visionBackendPref": "auto", "mlx", "embedded" or "external" (default "auto"); never written here.
QString backendPreference();
// "mlxWarmed": the in-process engine has loaded its model once (default false).
bool mlxWarmed();
// "visionModel": the chosen model id (default "qwen3-vl:4b").
QString visionModel();
// "visionExternalBase": the external model server (default "http://127.0.0.1:11434").
QUrl externalBase();
// "llamaServerPort": the embedded model server's port (default 11544; a value outside 1...65535 gives
// the default).
quint16 llamaServerPort();
// "llamaServerPath": the llama-server program chosen by the user; empty when unset.
QString llamaServerPath();

}   // namespace VisionSettings

}   // namespace tallowpin
