#pragma once

#include <QString>

#include <optional>

namespace tallowpin {

// The port of the loopback endpoint. The application listens on 8484, the port the browser extension
// knows. The environment variable TALLOWPIN_PORT moves it (a test that starts the whole application
// uses it so that it never collides with a Tallowpin the user is running); this is the only place
// that reads it.
namespace SyncPort {

inline constexpr quint16 standard = 8484;
inline constexpr const char* overrideVariable = "TALLOWPIN_PORT";

// A port number from 1 to 65535 written in decimal digits only; nothing for anything else.
std::optional<quint16> parse(const QString& text);

// The port in TALLOWPIN_PORT; nothing when it is not set or not a port number (a warning says so).
std::optional<quint16> fromEnvironment();

// The port to listen on: the one in TALLOWPIN_PORT when it is set and valid, else `fallback`.
quint16 configured(quint16 fallback = standard);

}   // namespace SyncPort

}   // namespace tallowpin
