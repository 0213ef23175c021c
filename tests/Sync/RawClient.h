#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallowpin::test {

// A plain TCP client for byte-exact exchanges with the sync endpoint. Reads pump the main event loop, so
// that handlers which run on the main thread get their turn.
class RawClient {
public:
    explicit RawClient(quint16 port, const char* address = "127.0.0.1")
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    bool send(QByteArrayView bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

    // Closes with a reset instead of a normal close.
    void resetClose()
    {
        const linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd_);
        fd_ = -1;
    }

    // Reads what is there within `timeoutMs`; stops at the end of the stream or an error.
    QByteArray read(int timeoutMs)
    {
        QByteArray data;
        waitUntil(
            [&] {
                char chunk[16384];
                for (;;) {
                    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
                    if (n > 0) {
                        data.append(chunk, n);
                        continue;
                    }
                    if (n == 0) {
                        ended_ = true;
                        return true;
                    }
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        return false;
                    ended_ = true;
                    reset_ = errno == ECONNRESET;
                    return true;
                }
            },
            timeoutMs);
        return data;
    }

    // Reads until the server ends the stream.
    QByteArray readAll(int timeoutMs = 5000) { return read(timeoutMs); }

    // Reads until the server ends the stream, without letting the main event loop run meanwhile.
    QByteArray readAllWithoutEvents(int timeoutMs = 5000)
    {
        QByteArray data;
        char chunk[16384];
        pollfd waiting{fd_, POLLIN, 0};
        while (::poll(&waiting, 1, timeoutMs) > 0) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                data.append(chunk, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            ended_ = true;
            reset_ = n < 0 && errno == ECONNRESET;
            break;
        }
        return data;
    }

    // True once the stream ended (normally or by a reset); `reset` tells which.
    bool ended() const { return ended_; }
    bool reset() const { return reset_; }

    // One whole exchange on a fresh connection.
    static QByteArray exchange(quint16 port, QByteArrayView request)
    {
        RawClient client(port);
        if (!client.connected() || !client.send(request))
            return "<not sent>";
        return client.readAll();
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    bool reset_ = false;
};

}   // namespace tallowpin::test
