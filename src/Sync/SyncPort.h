#pragma once

#include <QString>

#include <optional>

namespace tallowpin {

// The port of the loopback endpoint. The application always listens on 8484, the port the browser
// extension knows; only a test that starts the whole application may move it, through the environment
// variable TALLOWPIN_SYNC_PORT, so that it never collides with a Tallowpin the user is running.
namespace SyncPort {

inline constexpr quint16 standard = 8484;
inline constexpr const char* overrideVariable = "TALLOWPIN_SYNC_PORT";

// A port number from 1 to 65535 written in decimal digits only; nothing for anything else.
std::optional<quint16> parse(const QString& text);

// The port to listen on: the override when it is set and valid, else 8484.
quint16 configured();

} // namespace SyncPort

} // namespace tallowpin
