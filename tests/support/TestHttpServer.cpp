/*
 * Serves canned HTTP answers to tests from a thread of its own. Listener accepts sockets, gathers
 * bytes until a request is complete, has TestHttpServer record it and look up the answer, then
 * writes that answer at once, late, in pieces or cut short. The test's thread fills the answer
 * tables and reads the counters while the server's thread uses them, so mutex_ guards both. The
 * constructor blocks until the port is known; the destructor closes the sockets on their own
 * thread before it ends that thread.
 */
#include "support/TestHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <optional>

namespace tallowpin::test {

namespace {

// Statuses without a case get the neutral word "Status", so 503 is sent as "503 Status".
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

}   // namespace

// Owns the listening socket and the connections; lives on the server's thread.
class TestHttpServer::Listener : public QObject {
public:
    explicit Listener(TestHttpServer& owner) : owner_(owner) {}

    // Must run on the server's thread, so that server_ and its sockets belong to the event loop
    // that serves them. Port 0 asks the system for a free port; a result of 0 means that listening
    // failed.
    quint16 listen()
    {
        server_ = new QTcpServer(this);
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
        if (!server_->listen(QHostAddress::LocalHost, 0))
            return 0;
        return server_->serverPort();
    }

    void stop()
    {
        for (const QPointer<QTcpSocket>& socket : std::as_const(sockets_)) {
            if (socket) {
                // abort() makes a connected socket emit disconnected. Cutting the handlers first
                // keeps them from changing the open count or scheduling a deletion for a socket
                // that is deleted right here.
                socket->disconnect(this);
                socket->abort();
                delete socket.data();
            }
        }
        sockets_.clear();
        delete server_;
        server_ = nullptr;
    }

private:
    void accept()
    {
        // One newConnection signal can stand for several waiting sockets, so the queue is drained.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(this);
            sockets_.append(socket);
            const int connection = owner_.connectionOpened();
            // The handlers outlive this call, so the bytes kept between readyRead signals and the
            // closed flag are shared objects, one pair per connection. The flag keeps a connection
            // from being subtracted twice.
            auto buffer = std::make_shared<QByteArray>();
            auto closed = std::make_shared<bool>(false);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, connection] {
                buffer->append(socket->readAll());
                serve(socket, *buffer, connection);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket, closed] {
                if (!*closed) {
                    *closed = true;
                    owner_.connectionClosed();
                }
                socket->deleteLater();
            });
        }
    }

    // Answers every complete request in the buffer, in order.
    void serve(QTcpSocket* socket, QByteArray& buffer, int connection)
    {
        // A read may bring half a request or several. With the blank line at 60 and a
        // Content-Length of 10, the body starts at 64 and the request takes 74 bytes. With fewer,
        // the buffer stays untouched and the next readyRead parses it again from the start.
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            const QList<QByteArray> lines = head.split('\n');
            Request request;
            request.connection = connection;
            // trimmed() drops the \r that splitting on \n leaves behind, and value() gives an
            // empty part where a malformed request line has too few words.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = QString::fromLatin1(first.value(1));
            qint64 contentLength = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                // A repeated header keeps its last value only.
                request.headers.insert(name, value);
                if (name == "content-length")
                    contentLength = value.toLongLong();
            }
            if (buffer.size() < end + 4 + contentLength)
                return;
            request.body = buffer.mid(end + 4, contentLength);
            buffer.remove(0, end + 4 + contentLength);
            // Recorded before it is answered, so a client that has received an answer finds its
            // request already counted. Hung and unknown paths count too.
            owner_.recordRequest(request);
            answer(socket, request);
        }
    }

    void answer(QTcpSocket* socket, const Request& request)
    {
        // The -1 in the fallback switches dropping off; a 0 there would cut the connection right
        // after the head.
        const Response response =
            owner_.responseFor(request.method, request.path).value_or(Response{404, {}, {}, 0, false, -1, 0});
        if (response.hang)
            return;
        const bool headOnly = request.method == "HEAD";
        // A delayed send can fire after the socket was deleted. The guarded pointer is null by
        // then and the answer is dropped.
        QPointer<QTcpSocket> guarded(socket);
        auto send = [guarded, response, headOnly] {
            if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                return;
            QByteArray out =
                "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonFor(response.status) + "\r\n";
            for (const auto& [name, value] : response.headers)
                out += name + ": " + value + "\r\n";
            if (!response.omitLength)
                out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            // Without a length the end of the body is the end of the connection.
            out += response.omitLength ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
            if (headOnly) {
                guarded->write(out);
                if (response.omitLength)
                    guarded->disconnectFromHost();
                return;
            }
            // Dropping is tested before dripping, so it wins when both are set. The head still
            // announces the full body size unless omitLength is set, which lets the client notice
            // the cut.
            if (response.dropAfterBytes >= 0) {
                out += response.body.left(response.dropAfterBytes);
                guarded->write(out);
                guarded->flush();
                guarded->disconnectFromHost();
                return;
            }
            if (response.dripMs > 0 || (response.chunkBytes > 0 && response.chunkMs > 0)) {
                guarded->write(out);
                const qsizetype step = response.dripMs > 0 ? 1 : qsizetype(response.chunkBytes);
                const bool close = response.omitLength;
                // As a child of the socket the timer ends with it. The first piece leaves one
                // interval after the head. A body of 10 bytes with a step of 4 goes out as 4, 4
                // and 2 bytes; sent then reaches 12, which stops the timer. An empty body stops it
                // on the first tick.
                auto* timer = new QTimer(guarded);
                QObject::connect(timer, &QTimer::timeout, guarded,
                                 [guarded, body = response.body, sent = qsizetype(0), step, close, timer]() mutable {
                                     if (sent < body.size()) {
                                         guarded->write(body.mid(sent, step));
                                         sent += step;
                                     }
                                     if (sent >= body.size()) {
                                         timer->stop();
                                         if (close)
                                             guarded->disconnectFromHost();
                                     }
                                 });
                timer->start(response.dripMs > 0 ? response.dripMs : response.chunkMs);
                return;
            }
            out += response.body;
            guarded->write(out);
            if (response.omitLength)
                guarded->disconnectFromHost();
        };
        // The listener as context makes the timer fire on the server's thread, where the socket
        // lives, without blocking other connections.
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, this, send);
        else
            send();
    }

    TestHttpServer& owner_;
    QTcpServer* server_ = nullptr;
    QList<QPointer<QTcpSocket>> sockets_;
};

TestHttpServer::TestHttpServer()
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("tallowpin.testhttp"));
    listener_ = new Listener(*this);
    listener_->moveToThread(thread_);
    thread_->start();
    quint16 port = 0;
    // Blocks until listen() has run on the new thread. That makes the captured reference to the
    // local port valid, and lets callers use port() and url() as soon as the constructor returns.
    QMetaObject::invokeMethod(
        listener_, [this, &port] { port = listener_->listen(); }, Qt::BlockingQueuedConnection);
    port_ = port;
}

TestHttpServer::~TestHttpServer()
{
    // Sockets and the listening socket go on their own thread; the bare listener after it stopped.
    QMetaObject::invokeMethod(
        listener_, [this] { listener_->stop(); }, Qt::BlockingQueuedConnection);
    // Only after stop(): a blocking call into a thread whose event loop has ended would never
    // return.
    thread_->quit();
    thread_->wait();
    delete listener_;
    delete thread_;
}

QString TestHttpServer::url(const QString& path) const
{
    // The path is filled in last, so a "%20" in it is not taken for a placeholder. It must begin
    // with a slash, as it follows the port directly.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

void TestHttpServer::setResponse(const QString& path, const Response& response)
{
    std::lock_guard lock(mutex_);
    responses_.insert(path, response);
}

void TestHttpServer::setResponse(const QByteArray& method, const QString& path, const Response& response)
{
    std::lock_guard lock(mutex_);
    methodResponses_.insert({method, path}, response);
}

void TestHttpServer::setBody(const QString& path, const QByteArray& body, int status)
{
    Response response;
    response.status = status;
    response.body = body;
    setResponse(path, response);
}

void TestHttpServer::setRedirect(const QString& path, const QString& location, int status)
{
    Response response;
    response.status = status;
    response.headers.append({"Location", location.toUtf8()});
    setResponse(path, response);
}

void TestHttpServer::queueResponses(const QString& path, const QList<Response>& responses)
{
    std::lock_guard lock(mutex_);
    // Added behind the answers still waiting for this path, so repeated calls extend the queue.
    queued_[path].append(responses);
}

std::optional<TestHttpServer::Response> TestHttpServer::responseFor(const QString& path)
{
    std::lock_guard lock(mutex_);
    // Each call uses up one queued answer. A drained queue leaves an empty list in the table,
    // hence the second test.
    if (auto queued = queued_.find(path); queued != queued_.end() && !queued->isEmpty())
        return queued->takeFirst();
    const auto it = responses_.constFind(path);
    if (it == responses_.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<TestHttpServer::Response> TestHttpServer::responseFor(const QByteArray& method, const QString& path)
{
    {
        // The inner scope releases the mutex before the other overload locks it again; std::mutex
        // is not recursive, so holding it would deadlock. A waiting queue skips the method's own
        // answer, which means a HEAD request uses up a queued answer as well.
        std::lock_guard lock(mutex_);
        const bool queued = queued_.contains(path) && !queued_.value(path).isEmpty();
        if (!queued) {
            if (const auto it = methodResponses_.constFind({method, path}); it != methodResponses_.constEnd())
                return it.value();
        }
    }
    return responseFor(path);
}

void TestHttpServer::recordRequest(const Request& request)
{
    std::lock_guard lock(mutex_);
    counts_[request.path] += 1;
    requests_.append(request);
}

// With two connections open and a peak of 2, a third raises both to 3. The result numbers
// connections from 1 and is never reused, even after a close.
int TestHttpServer::connectionOpened()
{
    std::lock_guard lock(mutex_);
    ++open_;
    peak_ = std::max(peak_, open_);
    return ++connections_;
}

void TestHttpServer::connectionClosed()
{
    std::lock_guard lock(mutex_);
    --open_;
}

int TestHttpServer::requestCount(const QString& path) const
{
    std::lock_guard lock(mutex_);
    return counts_.value(path);
}

int TestHttpServer::totalRequests() const
{
    std::lock_guard lock(mutex_);
    return int(requests_.size());
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

int TestHttpServer::openConnections() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

int TestHttpServer::peakConnections() const
{
    std::lock_guard lock(mutex_);
    return peak_;
}

int TestHttpServer::totalConnections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

// The peak restarts from the connections still open, not from 0. Connection numbers, the open
// count and all set or queued answers carry on unchanged.
void TestHttpServer::resetCounters()
{
    std::lock_guard lock(mutex_);
    counts_.clear();
    requests_.clear();
    peak_ = open_;
}

}   // namespace tallowpin::test
