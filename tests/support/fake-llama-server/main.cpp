// A stand-in for llama-server in tests: it answers "/health" and chat completions on --host/--port and
// records how it was started. See tests/support/FakeModelServer.h for the environment it reads.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// Uses _exit because a signal handler may call few functions safely; it ends the process with
// status 0 and runs no destructors or exit handlers.
void onTerminate(int)
{
    ::_exit(0);
}

// The variable holds the path of the file to write. When it is unset nothing is recorded, so a
// test opts in to each record separately.
void appendLine(const QByteArray& variable, const QByteArray& text, QIODevice::OpenMode mode)
{
    const QString path = qEnvironmentVariable(variable.constData());
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(mode | QIODevice::WriteOnly))
        file.write(text);
}

// The length counts bytes of the body, not characters. "Connection: close" matches the caller,
// which hangs up after one reply.
QByteArray answer(int status, const QByteArray& body)
{
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Service Unavailable";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

}   // namespace

int main(int argc, char** argv)
{
    // Installed before the application object exists, so that a stop request during startup also
    // ends with status 0.
    std::signal(SIGTERM, onTerminate);
    QCoreApplication application(argc, argv);

    QByteArray arguments;
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        arguments += argument.toUtf8() + '\n';
    // The arguments file is overwritten at each start and shows the latest one, with one argument
    // per line. The launch file grows by one process id per start, so its lines tell how often the
    // program was launched.
    appendLine("FAKE_LLAMA_ARGS_FILE", arguments, QIODevice::Truncate);
    appendLine("FAKE_LLAMA_LAUNCH_FILE", QByteArray::number(QCoreApplication::applicationPid()) + '\n',
               QIODevice::Append);

    // Read after the records are written, so a launch that exits early still shows up in them.
    const QString mode = qEnvironmentVariable("FAKE_LLAMA_MODE", QStringLiteral("healthy"));
    if (mode == QLatin1String("exit-early")) {
        std::fputs("fake llama-server: loading model\n", stdout);
        std::fflush(stdout);
        std::fputs("fake llama-server: failed to load model\n", stderr);
        std::fflush(stderr);
        return 3;
    }

    const QStringList args = QCoreApplication::arguments();
    const qsizetype hostAt = args.indexOf(QStringLiteral("--host"));
    const qsizetype portAt = args.indexOf(QStringLiteral("--port"));
    const QString host = hostAt >= 0 ? args.value(hostAt + 1) : QStringLiteral("127.0.0.1");
    // Without a usable number the port is 0, which lets the system pick a free one.
    const quint16 port = portAt >= 0 ? args.value(portAt + 1).toUShort() : 0;
    const bool neverHealthy = mode == QLatin1String("never-healthy");
    // Milliseconds counted from the clock's start below; unset gives 0, which is healthy from the
    // first request.
    const qint64 healthyAfter = qEnvironmentVariableIntValue("FAKE_LLAMA_HEALTHY_AFTER");
    const QString content =
        qEnvironmentVariable("FAKE_LLAMA_CHAT_CONTENT", QStringLiteral(R"({"category":"Design","confidence":0.9})"));
    QElapsedTimer clock;
    clock.start();

    QTcpServer server;
    // The host must be a literal IP address, as QHostAddress does no name lookup. Failure ends
    // with status 2, distinct from the 3 of the early exit.
    if (!server.listen(QHostAddress(host), port)) {
        std::fputs("fake llama-server: cannot listen\n", stderr);
        return 2;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            // One buffer per connection, shared with the handler below so that it outlives this
            // loop and is freed along with the handler.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, buffer] {
                // A request may arrive in several pieces. Each call adds what came in and returns
                // until the headers, and then the body, are complete.
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Lowercased so that the header name matches in any spelling; the request path is
                // lowercased with it.
                const QByteArray head = buffer->left(end).toLower();
                qint64 length = 0;
                const qsizetype at = head.indexOf("content-length:");
                // 15 is the length of "content-length:". From "content-length: 27" the rest of the
                // line is taken, and trimming drops the space and the carriage return, leaving 27.
                if (at >= 0)
                    length = head.mid(at + 15, head.indexOf('\n', at) - at - 15).trimmed().toLongLong();
                // With the headers ending at 100 and a body of 20, 124 bytes are needed, 4 of them
                // for the blank line. Without a length header the body counts as empty, as for a
                // plain GET.
                if (buffer->size() < end + 4 + length)
                    return;
                // The second word of "get /health http/1.1"; a malformed line gives an empty
                // target and so a 404.
                const QByteArray target = head.split(' ').value(1);
                QByteArray out;
                if (target == "/health") {
                    const bool healthy = !neverHealthy && clock.elapsed() >= healthyAfter;
                    out = healthy ? answer(200, R"({"status":"ok"})") : answer(503, R"({"status":"loading"})");
                } else if (target == "/v1/chat/completions") {
                    // The reply has the same content whatever the request body asked.
                    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                              {QStringLiteral("content"), content}};
                    const QJsonObject reply{
                        {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}};
                    out = answer(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
                } else {
                    out = answer(404, QByteArray());
                }
                buffer->clear();
                socket->write(out);
                // Closes after the pending reply has been written; the disconnected signal then
                // deletes the socket.
                socket->disconnectFromHost();
            });
        }
    });
    return QCoreApplication::exec();
}
