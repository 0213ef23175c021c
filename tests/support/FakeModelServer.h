#pragma once

#include "support/TestHttpServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace tallowpin::test {

// A stand-in for the local model servers, on 127.0.0.1 (an ephemeral port) in a thread of its own: the
// Ollama-style model list ("/api/tags") and chat ("/api/chat"), and the OpenAI-style health check
// ("/health"), model list ("/v1/models") and chat completions ("/v1/chat/completions"). Both lists
// hold the same models and both chat routes answer with the scripted message content, each in its own
// reply shape; every request body is recorded.
class FakeModelServer {
public:
    static inline const QString tagsPath = QStringLiteral("/api/tags");
    static inline const QString ollamaChatPath = QStringLiteral("/api/chat");
    static inline const QString openAIChatPath = QStringLiteral("/v1/chat/completions");
    static inline const QString healthPath = QStringLiteral("/health");
    static inline const QString modelsPath = QStringLiteral("/v1/models");

    FakeModelServer();

    quint16 port() const { return http_.port(); }
    // "http://127.0.0.1:<port>".
    QString base() const;

    // Both model lists: {"models":[{"name":...},...]} and {"object":"list","data":[{"id":...},...]}.
    void setModels(const QStringList& names);
    // Any answer to the Ollama-style model list (a body that is not JSON, another status).
    void setTagsReply(const QByteArray& body, int status = 200);
    // The message content both chat routes answer with, wrapped as each server does.
    void setChatContent(const QString& content);
    // The next answers of both chat routes, one content per request, before the set content again;
    // each waits `delayMs` first (a hung model when that is longer than the client waits).
    void queueChatContents(const QStringList& contents, int delayMs = 0);
    // Both chat routes answer only after this long from now on; the other routes at once.
    void setChatDelayMs(int delayMs);
    // Raw answers of the chat routes.
    void setOllamaReply(const QByteArray& body, int status = 200);
    void setOpenAIReply(const QByteArray& body, int status = 200);
    // Every route answers with this status (and an empty body) from now on.
    void failEverything(int status = 500);
    // Every answer waits this long first.
    void setDelayMs(int delayMs);

    // Requests to either model list.
    int probeCount() const { return http_.requestCount(tagsPath) + http_.requestCount(modelsPath); }
    int requestCount(const QString& path) const { return http_.requestCount(path); }
    int totalRequests() const { return http_.totalRequests(); }
    // The JSON bodies sent to `path`, in order.
    QList<QJsonObject> bodies(const QString& path) const;

    // The answers as each server wraps a message content.
    static QByteArray ollamaReply(const QString& content);
    static QByteArray openAIReply(const QString& content);

private:
    TestHttpServer::Response response(const QByteArray& body, int status, int delayMs) const;
    void set(const QString& path, const QByteArray& body, int status);

    TestHttpServer http_;
    int delayMs_ = 0;
    int chatDelayMs_ = 0;
    QHash<QString, std::pair<QByteArray, int>> replies_;
};

// The path of the fake llama-server program built beside the tests. It listens on --host/--port and
// takes its orders from the environment:
//   FAKE_LLAMA_MODE            "healthy" (default), "never-healthy" or "exit-early"
//   FAKE_LLAMA_HEALTHY_AFTER   milliseconds before "/health" answers 200 (default 0)
//   FAKE_LLAMA_ARGS_FILE       receives its arguments, one a line
//   FAKE_LLAMA_LAUNCH_FILE     gets one line (its process id) appended at each launch
//   FAKE_LLAMA_CHAT_CONTENT    the message content of its chat-completions answer
// It exits 0 on SIGTERM; in "exit-early" it writes a line to stdout and one to stderr and exits 3.
QString fakeLlamaServerPath();

}   // namespace tallowpin::test
