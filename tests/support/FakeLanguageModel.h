#pragma once

#include "Platform/LanguageModel.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <variant>

namespace tallowpin::test {

// A language model that answers as a test scripts it and records every call. Thread-safe, so two
// workers may share it.
//
// Answers are taken in order from the script; when the script runs out, `fallback` decides (by default
// a failed error "no scripted answer"). A scripted object is checked against the request's schema as
// the real layer would, so a scripted reply without a required property fails.
class FakeLanguageModel : public LanguageModel {
public:
    struct Call {
        QString instructions;
        QString prompt;
        QString schemaName;   // empty for a free-text request
        double temperature = 0.0;
    };

    using Answer = std::variant<QJsonObject, QString, LanguageModelError>;

    explicit FakeLanguageModel(Availability availability = Availability::available);

    void setAvailability(Availability availability);
    // The next answers, in order (an object for respond, a text for respondText, or an error).
    void queue(Answer answer);
    void queue(const QList<Answer>& answers);
    // Decides the answer when the script is empty; it sees the call being answered.
    void setFallback(std::function<Answer(const Call&)> fallback);

    Availability availability() override;
    LanguageModelResult<QJsonObject> respond(const QString& instructions, const QString& prompt,
                                             const GenerationSchema& schema, double temperature) override;
    LanguageModelResult<QString> respondText(const QString& instructions, const QString& prompt,
                                             double temperature) override;

    QList<Call> calls() const;
    int availabilityChecks() const;
    // The prompts of the calls that asked for `schemaName` ("" for free text).
    QStringList prompts(const QString& schemaName) const;

private:
    Answer next(const Call& call);

    mutable QMutex mutex_;
    Availability availability_;
    QList<Answer> script_;
    std::function<Answer(const Call&)> fallback_;
    QList<Call> calls_;
    int availabilityChecks_ = 0;
};

}   // namespace tallowpin::test
