#pragma once

#include "Models/Bookmark.h"

#include <QList>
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
// and stores the outcome through PostActions::saveTranslation. The view calls show() every time it is
// built with its post (a new post, or the same post replaced in place) and destroys the object (or
// calls stop()) when it goes away.
//
// The configuration is computed at every show(): none while the switch is off, the post needs no
// translation (TranslationHelper::pendingText), or the on-open engine cannot serve the pair now.
// A run starts when the configuration changes to one that is not none, and, in `perPost` mode, also
// for every post with another id. A run re-reads the settings when it starts. An answered translation
// stores (translation, target); an answered failure stores the post's own clean text for the target,
// the mark that ends the matter for that target. A run goes on when the view moves to another post or
// goes away, and its outcome is stored for the post it was started for, so a post is never translated
// twice for one target. A run that is stopped, superseded by a run for the same post, or whose engine
// turns out to be unavailable, stores nothing, so the post is offered again later. While the view is
// not active (not on screen) nothing is translated. A change of the engines' availability evaluates
// the last post again. Main thread only.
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

    // The post the view shows now; nothing when it shows none. A run for another post goes on.
    void show(const std::optional<Bookmark>& bookmark);
    // Ends the run of the shown post: its answer, when it comes, stores nothing.
    void stop();
    // Whether the view is on screen (true at creation); becoming active evaluates the shown post.
    void setActive(bool active);

    // The configuration of the last show().
    const std::optional<TranslationConfiguration>& configuration() const { return configuration_; }
    // Whether a run for the shown post is under way (asked, or storing its outcome).
    bool isRunning() const { return bool(run_); }

signals:
    // A run started or ended.
    void runningChanged();

private:
    struct Run;

    void start(const Bookmark& bookmark);
    void finish(const std::shared_ptr<Run>& run, bool forgetConfiguration);
    // The run of the shown post becomes a run for an earlier post: it goes on and stores its outcome.
    void letGo();
    void watchAvailability();

    AppState& state_;
    Mode mode_;
    std::optional<Bookmark> shown_;
    std::optional<TranslationConfiguration> configuration_;
    std::shared_ptr<Run> run_;
    QList<std::shared_ptr<Run>> earlier_;
    bool active_ = true;
    QMetaObject::Connection availability_;
};

}   // namespace tallowpin
