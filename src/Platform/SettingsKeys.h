#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <variant>

namespace tallowpin {

// Every preference key of the application in one table: its name, the way every reader reads it and
// the default every reader applies. Readers go through the functions below, so two readers of a key
// can never disagree.
namespace SettingsKeys {

enum class Reading {
    // The stored object counts only when it is a boolean; anything else gives the default.
    booleanObject,
    // The store's boolean conversion (SettingsStore::booleanReading); false when missing.
    booleanAccessor,
    // The store's string conversion: a text as stored, a number as its text, a boolean as "1" or "0";
    // the default when missing or of another kind.
    stringAccessor,
    // The store's integer conversion (SettingsStore::integerReading); 0 when missing.
    integerAccessor,
    // The stored object counts only when it is a whole number; anything else gives the default.
    integerObject,
};

// No default: the key reads as missing.
struct NoDefault {
    bool operator==(const NoDefault&) const = default;
};
using Default = std::variant<NoDefault, bool, std::string_view, long long>;

struct Key {
    std::string_view name;
    Reading reading;
    Default fallback;

    QString qName() const { return QString::fromLatin1(name.data(), qsizetype(name.size())); }
};

// ---- the user's preferences ----
inline constexpr Key aiEnabled{"aiEnabled", Reading::booleanObject, true};
inline constexpr Key visionEnabled{"visionEnabled", Reading::booleanAccessor, false};
inline constexpr Key visionModel{"visionModel", Reading::stringAccessor, std::string_view("qwen3-vl:4b")};
// "auto", "mlx", "embedded" or "external"; never written by the program.
inline constexpr Key visionBackendPref{"visionBackendPref", Reading::stringAccessor, std::string_view("auto")};
// Set once the in-process model first loaded; nothing stores false.
inline constexpr Key mlxWarmed{"mlxWarmed", Reading::booleanAccessor, false};
// Read and removed when the pipeline's queue drains; never written by the program.
inline constexpr Key restoreVisionModelAfterBacklog{"restoreVisionModelAfterBacklog", Reading::stringAccessor,
                                                    NoDefault{}};
inline constexpr Key embeddingRecipeVersion{"embeddingRecipeVersion", Reading::integerAccessor, 0LL};
// "system", "light" or "dark"; any other text reads as system.
inline constexpr Key appearance{"appearance", Reading::stringAccessor, std::string_view("system")};
inline constexpr Key translateEnabled{"translateEnabled", Reading::booleanObject, false};
inline constexpr Key translateTarget{"translateTarget", Reading::stringAccessor, std::string_view("tr")};
inline constexpr Key soundEnabled{"soundEnabled", Reading::booleanObject, true};
inline constexpr Key soundName{"soundName", Reading::stringAccessor, std::string_view("Pop")};

// ---- where the models are served and fetched ----
// The model server that answers text requests (filing, translation); an empty model name means no
// model is configured and nothing is sent.
inline constexpr Key textModelBase{"textModelBase", Reading::stringAccessor,
                                   std::string_view("http://127.0.0.1:11434")};
// "ollama" or "openai": the shape of the server's chat requests.
inline constexpr Key textModelFlavor{"textModelFlavor", Reading::stringAccessor, std::string_view("ollama")};
inline constexpr Key textModel{"textModel", Reading::stringAccessor, std::string_view("")};
// The external vision model server.
inline constexpr Key visionExternalBase{"visionExternalBase", Reading::stringAccessor,
                                        std::string_view("http://127.0.0.1:11434")};
// The embedded model server: its program (absolute path; missing: beside the executable) and port.
inline constexpr Key llamaServerPath{"llamaServerPath", Reading::stringAccessor, NoDefault{}};
inline constexpr Key llamaServerPort{"llamaServerPort", Reading::integerObject, 11544LL};
// Download sources of the embedded server's model files.
inline constexpr Key modelHubBase{"modelHubBase", Reading::stringAccessor, std::string_view("https://huggingface.co")};
inline constexpr Key modelRegistryBase{"modelRegistryBase", Reading::stringAccessor,
                                       std::string_view("https://registry.ollama.ai")};

inline constexpr std::array<const Key*, 20> all{
    &aiEnabled,
    &visionEnabled,
    &visionModel,
    &visionBackendPref,
    &mlxWarmed,
    &restoreVisionModelAfterBacklog,
    &embeddingRecipeVersion,
    &appearance,
    &translateEnabled,
    &translateTarget,
    &soundEnabled,
    &soundName,
    &textModelBase,
    &textModelFlavor,
    &textModel,
    &visionExternalBase,
    &llamaServerPath,
    &llamaServerPort,
    &modelHubBase,
    &modelRegistryBase,
};

// ---- reading, the key's way ----
// A boolean key (booleanObject or booleanAccessor).
bool readBoolean(const Key& key);
// A string key; nothing only for a key without a default.
std::optional<QString> readText(const Key& key);
// A string key that has a default.
QString readTextOr(const Key& key);
// An integer key (integerAccessor or integerObject).
qint64 readInteger(const Key& key);

// ---- writing: the value is stored at once, as its type ----
void write(const Key& key, bool value);
void write(const Key& key, const QString& value);
void write(const Key& key, qint64 value);
void remove(const Key& key);

}   // namespace SettingsKeys

}   // namespace tallowpin
