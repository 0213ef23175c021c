/*
 * Keeps the time limit that language-model requests on a thread must respect, and also builds the
 * model from the settings and names its states. Each LanguageModelDeadline saves the limit it
 * finds, puts the tighter one in force and restores the old one at its end. Requests learn their
 * share of time through allowance.
 */
#include "Platform/LanguageModel.h"

#include "Platform/LoopbackLanguageModel.h"

#include <algorithm>

namespace tallowpin {

namespace {

// One per thread, so a limit does not follow work handed to another thread.
thread_local std::optional<LanguageModelDeadline::TimePoint> threadDeadline;

}   // namespace

LanguageModelDeadline::LanguageModelDeadline(TimePoint deadline) : previous_(threadDeadline)
{
    // An inner limit can only shorten: 30 s inside an outer 10 s leaves 10 s.
    threadDeadline = previous_ ? std::min(*previous_, deadline) : deadline;
}

LanguageModelDeadline::~LanguageModelDeadline()
{
    // Correct only if nested limits end in reverse order on the thread that made them, as scopes
    // do.
    threadDeadline = previous_;
}

std::optional<LanguageModelDeadline::TimePoint> LanguageModelDeadline::current()
{
    return threadDeadline;
}

std::chrono::milliseconds LanguageModelDeadline::allowance(std::chrono::milliseconds limit)
{
    if (!threadDeadline)
        return limit;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*threadDeadline - std::chrono::steady_clock::now());
    // A passed deadline gives 0, not a negative time.
    return std::clamp(left, std::chrono::milliseconds(0), limit);
}

std::shared_ptr<LanguageModel> LanguageModel::fromSettings(LoopbackHttp* http)
{
    LoopbackLanguageModel::Options options;
    options.http = http;
    return std::make_shared<LoopbackLanguageModel>(
        LoopbackLanguageModel::ConfigSource(&LoopbackLanguageModel::configFromSettings), std::move(options));
}

QString LanguageModel::describe(Availability availability)
{
    switch (availability) {
    case Availability::available:
        return QStringLiteral("available");
    case Availability::notConfigured:
        return QStringLiteral("not configured");
    case Availability::noServer:
        return QStringLiteral("no server");
    case Availability::modelNotFound:
        return QStringLiteral("model not found");
    case Availability::notAnswering:
        return QStringLiteral("not answering");
    }
    return QStringLiteral("not configured");
}

}   // namespace tallowpin
