/*
 * Plays a model server for tests, with canned JSON in both the Ollama and the OpenAI reply shapes.
 * Standing replies go through set(), which keeps body and status in replies_ and registers them
 * with the HTTP server together with the current delay; that record lets the delay setters
 * register the same replies again. Queued chat replies go straight to the HTTP server and are not
 * kept in replies_.
 */
#include "support/FakeModelServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace tallowpin::test {

FakeModelServer::FakeModelServer()
{
    set(healthPath, R"({"status":"ok"})", 200);
    // No names still gives well-formed replies with empty lists, so a client sees a running server
    // without models.
    setModels({});
    setChatContent(QStringLiteral(R"({"category":"Design","confidence":0.9,"description":"A poster."})"));
}

QString FakeModelServer::base() const
{
    return http_.url(QString());
}

// Publishes the same names in both listings. For "a" the tags reply is {"models":[{"name":"a"}]},
// while the other holds {"id":"a","object":"model"} in its data array.
void FakeModelServer::setModels(const QStringList& names)
{
    QJsonArray models;
    QJsonArray data;
    for (const QString& name : names) {
        models.append(QJsonObject{{QStringLiteral("name"), name}});
        data.append(QJsonObject{{QStringLiteral("id"), name}, {QStringLiteral("object"), QStringLiteral("model")}});
    }
    setTagsReply(QJsonDocument(QJsonObject{{QStringLiteral("models"), models}}).toJson(QJsonDocument::Compact));
    set(modelsPath,
        QJsonDocument(QJsonObject{{QStringLiteral("object"), QStringLiteral("list")}, {QStringLiteral("data"), data}})
            .toJson(QJsonDocument::Compact),
        200);
}

void FakeModelServer::setTagsReply(const QByteArray& body, int status)
{
    set(tagsPath, body, status);
}

void FakeModelServer::setChatContent(const QString& content)
{
    setOllamaReply(ollamaReply(content));
    setOpenAIReply(openAIReply(content));
}

void FakeModelServer::queueChatContents(const QStringList& contents, int delayMs)
{
    // Both chat paths get the full list, so the script works whichever API the client speaks. The
    // larger delay wins: with delayMs_ at 50 and an argument of 200, the replies take 200 ms. It
    // is fixed here, so a later setDelayMs() does not alter replies already queued.
    QList<TestHttpServer::Response> ollama;
    QList<TestHttpServer::Response> openAI;
    for (const QString& content : contents) {
        ollama.append(response(ollamaReply(content), 200, std::max(delayMs_, delayMs)));
        openAI.append(response(openAIReply(content), 200, std::max(delayMs_, delayMs)));
    }
    http_.queueResponses(ollamaChatPath, ollama);
    http_.queueResponses(openAIChatPath, openAI);
}

void FakeModelServer::setOllamaReply(const QByteArray& body, int status)
{
    set(ollamaChatPath, body, status);
}

void FakeModelServer::setOpenAIReply(const QByteArray& body, int status)
{
    set(openAIChatPath, body, status);
}

void FakeModelServer::failEverything(int status)
{
    // Replaces the remembered bodies with empty ones, so going back to normal means setting the
    // replies again.
    for (const QString& path : {healthPath, tagsPath, modelsPath, ollamaChatPath, openAIChatPath})
        set(path, QByteArray(), status);
}

void FakeModelServer::setDelayMs(int delayMs)
{
    // Stored first, because set() reads it when it registers the replies again.
    delayMs_ = delayMs;
    for (auto it = replies_.cbegin(); it != replies_.cend(); ++it)
        set(it.key(), it.value().first, it.value().second);
}

void FakeModelServer::setChatDelayMs(int delayMs)
{
    chatDelayMs_ = delayMs;
    for (const QString& path : {ollamaChatPath, openAIChatPath}) {
        if (const auto it = replies_.constFind(path); it != replies_.constEnd())
            set(path, it->first, it->second);
    }
}

TestHttpServer::Response FakeModelServer::response(const QByteArray& body, int status, int delayMs) const
{
    TestHttpServer::Response response;
    response.status = status;
    response.body = body;
    response.delayMs = delayMs;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return response;
}

void FakeModelServer::set(const QString& path, const QByteArray& body, int status)
{
    replies_.insert(path, {body, status});
    const bool chat = path == ollamaChatPath || path == openAIChatPath;
    // Chat paths take the larger of the two delays, the others only the general one: with delayMs_
    // 100 and chatDelayMs_ 300, chat answers after 300 ms and the model lists after 100.
    http_.setResponse(path, response(body, status, chat ? std::max(delayMs_, chatDelayMs_) : delayMs_));
}

QList<QJsonObject> FakeModelServer::bodies(const QString& path) const
{
    QList<QJsonObject> result;
    for (const TestHttpServer::Request& request : http_.requests()) {
        // A body that is not a JSON object gives an empty object, so the result still has one
        // entry per request to the path.
        if (request.path == path)
            result.append(QJsonDocument::fromJson(request.body).object());
    }
    return result;
}

QByteArray FakeModelServer::ollamaReply(const QString& content)
{
    // The content travels as a JSON string, so when it is JSON itself, as in the default reply,
    // the client has to parse a second time.
    const QJsonObject reply{
        {QStringLiteral("model"), QStringLiteral("qwen3-vl:4b")},
        {QStringLiteral("message"),
         QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}}},
        {QStringLiteral("done"), true}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QByteArray FakeModelServer::openAIReply(const QString& content)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content}};
    const QJsonObject reply{
        {QStringLiteral("object"), QStringLiteral("chat.completion")},
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QString fakeLlamaServerPath()
{
    // The path is fixed at compile time by a macro, which must expand to a string literal for
    // QStringLiteral to accept it.
    return QStringLiteral(TALLOWPIN_FAKE_LLAMA_SERVER);
}

}   // namespace tallowpin::test
