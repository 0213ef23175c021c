#pragma once

#include "Models/Bookmark.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tallowpin {

class AppState;
class Translator;

// What a translation of a shown post asks of the engine: the language to read (none: the engine finds
// it out) and the language to write.
struct TranslationConfiguration {
    std::optional<QString> source;
    QString target;

    bool operator==(const TranslationConfiguration&) const = default;
};

// Translates the text of the post a view shows into the user's language, once per post and target,
// and stores the outcome through AppState::saveTranslation. The view calls show() every time it is
// built with its post (a new post, or the same post replaced in place) and destroys the object (or
// calls stop()) when it goes away.
//
// The configuration is computed at every show(): none while the switch is off, the post needs no
// translation (TranslationHelper::pendingText), or the on-open engine cannot serve the pair now.
// A run starts when the configuration changes to one that is not none, and, in `perPost` mode, also
// for every post with another id. A run re-reads the settings when it starts and ends the run before
// it. An answered translation stores (translation, target); an answered failure stores the post's own
// clean text for the target, the mark that ends the matter for that target. A run that is ended, or
// whose engine turns out to be unavailable, stores nothing, so the post is offered again later.
// A change of the engines' availability evaluates the last post again. Main thread only.
class OnOpenTranslation : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        perConfiguration,   // a view built afresh for every post (the inspector)
        perPost,            // a view that stays while its post changes (the viewer's side panel)
    };

    explicit OnOpenTranslation(AppState& state, Mode mode = Mode::perConfiguration, QObject* parent = nullptr);
    ~OnOpenTranslation() override;

    // The language handed to the engine as the source: the post's `lang`, unless it is absent, "und"
    // or a code of no language.
    static std::optional<QString> sourceLanguage(const Bookmark& bookmark);
    // The configuration for the post with this switch and target, when `engine` can serve it.
    static std::optional<TranslationConfiguration> configuration(const Bookmark& bookmark, bool enabled,
                                                                 const QString& target, const Translator& engine);
    // The same with the settings as they are now and the application's on-open engine.
    std::optional<TranslationConfiguration> configurationNow(const Bookmark& bookmark) const;

    // The post the view shows now; nothing when it shows none (which ends a run under way).
    void show(const std::optional<Bookmark>& bookmark);
    // Ends the run under way: its answer, when it comes, stores nothing.
    void stop();

    // The configuration of the last show().
    const std::optional<TranslationConfiguration>& configuration() const { return configuration_; }
    // Whether a run is under way (asked, or storing its outcome).
    bool isRunning() const { return bool(run_); }

signals:
    // A run started or ended.
    void runningChanged();

private:
    struct Run;

    void start(const Bookmark& bookmark);
    void finish(const std::shared_ptr<Run>& run, bool forgetConfiguration);
    void watchAvailability();

    AppState& state_;
    Mode mode_;
    std::optional<Bookmark> shown_;
    std::optional<TranslationConfiguration> configuration_;
    std::shared_ptr<Run> run_;
    QMetaObject::Connection availability_;
};

} // namespace tallowpin
