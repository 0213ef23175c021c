#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tallowpin::bench {

// Plain blocking sockets to 127.0.0.1, for clients on threads of their own.

// A connected socket, or -1.
int connectTo(quint16 port);
// Sends every byte; false when the peer went away.
bool sendAll(int fd, const QByteArray& bytes);
// Reads until the server closes; the number of bytes read.
qsizetype readToEnd(int fd);
// Reads until the server closes; what it sent.
QByteArray readAll(int fd);

// One request on a connection of its own; the whole answer (empty when no connection was made).
QByteArray exchange(quint16 port, const QByteArray& request);

}   // namespace tallowpin::bench
