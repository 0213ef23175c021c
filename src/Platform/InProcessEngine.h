#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "Platform/VisionPick.h"

namespace tallowpin {

// A vision-language model run inside the application's own process. It answers one question: which
// of `options` fits the post described by `prompt` and, optionally, its image. Implementations load
// their model lazily on the first question, keep it for the life of the process, never retry a failed
// load, and serialize their own work, so any worker thread may call them; both calls may block.
//
// No such runtime exists on this platform: the application's engine is the `UnavailableInProcessEngine`.
// The helpers below are the reply handling every engine shares.
class InProcessEngine {
public:
    virtual ~InProcessEngine() = default;

    // Whether the model is loaded and usable (loading it on first use).
    virtual bool ensureLoaded() = 0;
    // The matched option with the model's confidence and description, or nothing.
    virtual std::optional<VisionPick> pick(const QStringList& options, const QString& prompt,
                                           const std::optional<QString>& imagePath) = 0;

    // The question sent to the model: `prompt` followed by the instruction for the answer's form.
    static QString question(const QString& prompt);
    // The text from the first "{" to the last "}" of a reply (across line ends); nothing without both.
    static std::optional<QString> extractJsonObject(const QString& reply);
    // The option the category names: the first equal to it ignoring case; otherwise the first (in list
    // order) that contains it or that it contains, ignoring case. The category is trimmed first; an
    // empty category, or no options, matches nothing.
    static std::optional<QString> matchOption(const QString& category, const QStringList& options);
    // A model's reply read into a pick: the object in it decoded as a verdict, its category matched to
    // an option (the option's own text is returned). Nothing when any step fails.
    static std::optional<VisionPick> pickFromReply(const QString& reply, const QStringList& options);
};

// The engine of a platform without an in-process model runtime: never loaded, never answers.
class UnavailableInProcessEngine final : public InProcessEngine {
public:
    bool ensureLoaded() override { return false; }
    std::optional<VisionPick> pick(const QStringList&, const QString&, const std::optional<QString>&) override
    {
        return std::nullopt;
    }
};

}   // namespace tallowpin
