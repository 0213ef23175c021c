/*
 * Opens blocking loopback connections, sends whole requests and reads until the peer closes. The
 * caller owns a descriptor from connectTo() and closes it, since the send and read functions leave
 * it open; exchange() does all the steps itself.
 */
#include "support/LoopbackClient.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallowpin::bench {

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        // send() may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0 && errno != EINTR)
            return false;
        sent += std::max<ssize_t>(n, 0);
    }
    return true;
}

namespace {

template <typename F>
void readUntilClosed(int fd, F&& take)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // An interrupted read is retried; any other error ends reading like a normal close, so
        // callers keep what arrived before it.
        if (n > 0)
            take(chunk, n);
        else if (n == 0 || errno != EINTR)
            return;
    }
}

}   // namespace

qsizetype readToEnd(int fd)
{
    qsizetype total = 0;
    readUntilClosed(fd, [&](const char*, ssize_t n) { total += n; });
    return total;
}

QByteArray readAll(int fd)
{
    QByteArray received;
    readUntilClosed(fd, [&](const char* bytes, ssize_t n) { received.append(bytes, n); });
    return received;
}

QByteArray exchange(quint16 port, const QByteArray& request)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    QByteArray answer;
    if (sendAll(fd, request))
        answer = readAll(fd);
    ::close(fd);
    return answer;
}

}   // namespace tallowpin::bench
