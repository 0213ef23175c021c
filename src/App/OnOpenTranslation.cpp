#include "App/OnOpenTranslation.h"

#include "App/AppState.h"
#include "App/IdleChains.h"
#include "App/PostActions.h"
#include "App/TranslationHelper.h"
#include "Models/LinguisticContent.h"
#include "Platform/Delivery.h"
#include "Platform/Translator.h"
#include "Platform/TranslatorChoice.h"

#include <QPointer>

namespace tallowpin {

struct OnOpenTranslation::Run {
    QString bookmarkId;
    QString text;
    QString target;
    std::shared_ptr<TranslationCancel> cancel = std::make_shared<TranslationCancel>();
};

OnOpenTranslation::OnOpenTranslation(AppState& state, Mode mode, QObject* parent)
    : QObject(parent), state_(state), mode_(mode)
{}

// Runs under way for earlier posts keep going: their outcomes are stored for their own posts.
OnOpenTranslation::~OnOpenTranslation() = default;

void OnOpenTranslation::setActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    if (active_ && shown_)
        show(shown_);
}

std::optional<QString> OnOpenTranslation::sourceLanguage(const Bookmark& bookmark)
{
    if (!bookmark.lang || *bookmark.lang == QLatin1String("und") || LinguisticContent::isNonLinguistic(*bookmark.lang))
        return std::nullopt;
    return bookmark.lang;
}

std::optional<TranslationConfiguration> OnOpenTranslation::configuration(const Bookmark& bookmark, bool enabled,
                                                                         const QString& target,
                                                                         const Translator& engine)
{
    if (!TranslationHelper::pendingText(bookmark, enabled, target))
        return std::nullopt;
    TranslationConfiguration result{sourceLanguage(bookmark), target};
    if (!engine.canTranslate(result.source, result.target))
        return std::nullopt;
    return result;
}

std::optional<TranslationConfiguration> OnOpenTranslation::configurationNow(const Bookmark& bookmark) const
{
    const bool enabled = state_.translateEnabled();
    const QString target = state_.translateTarget();
    // The engines are made only for a post that needs one.
    if (!TranslationHelper::pendingText(bookmark, enabled, target))
        return std::nullopt;
    return configuration(bookmark, enabled, target, state_.idleChains().translators().onOpen());
}

void OnOpenTranslation::show(const std::optional<Bookmark>& bookmark)
{
    if (!bookmark) {
        shown_.reset();
        configuration_.reset();
        letGo();
        return;
    }
    const bool newPost = !shown_ || shown_->id != bookmark->id;
    if (newPost)
        letGo();
    shown_ = bookmark;
    // Nothing is translated for a view nobody sees; it is evaluated again once it is active.
    if (!active_) {
        configuration_.reset();
        return;
    }
    const std::optional<TranslationConfiguration> previous = configuration_;
    configuration_ = configurationNow(*bookmark);
    // A post that waits for an engine is tried again once the engines' availability changes.
    if (TranslationHelper::pendingText(*bookmark, state_.translateEnabled(), state_.translateTarget()))
        watchAvailability();
    if (!configuration_)
        return;
    if (configuration_ != previous || (newPost && mode_ == Mode::perPost))
        start(*bookmark);
}

void OnOpenTranslation::stop()
{
    if (!run_)
        return;
    run_->cancel->cancel();
    run_.reset();
    emit runningChanged();
}

void OnOpenTranslation::letGo()
{
    if (!run_)
        return;
    earlier_.append(run_);
    run_.reset();
    emit runningChanged();
}

void OnOpenTranslation::watchAvailability()
{
    if (availability_)
        return;
    availability_ = connect(&state_.idleChains().translators(), &TranslatorChoice::availabilityChanged, this, [this] {
        if (shown_)
            show(shown_);
    });
}

void OnOpenTranslation::start(const Bookmark& bookmark)
{
    // The settings as they are now; the configuration may have been computed a while ago.
    const QString target = state_.translateTarget();
    const std::optional<QString> text = TranslationHelper::pendingText(bookmark, state_.translateEnabled(), target);
    const bool wasRunning = bool(run_);
    // A run for this post under another target is superseded: one post keeps one translation.
    if (run_)
        run_->cancel->cancel();
    run_.reset();
    if (!text) {
        if (wasRunning)
            emit runningChanged();
        return;
    }
    // The same request still under way from an earlier showing of this post is taken up again.
    for (qsizetype i = 0; i < earlier_.size(); ++i) {
        const std::shared_ptr<Run>& earlier = earlier_[i];
        if (earlier->bookmarkId == bookmark.id && earlier->text == *text && earlier->target == target) {
            run_ = earlier_.takeAt(i);
            emit runningChanged();
            return;
        }
    }
    auto run = std::make_shared<Run>();
    run->bookmarkId = bookmark.id;
    run->text = *text;
    run->target = target;
    run_ = run;
    emit runningChanged();
    // The outcome is stored through the state, which outlives this object: a post the view has left
    // still receives the outcome of its own request.
    QPointer<OnOpenTranslation> self(this);
    AppState* state = &state_;
    after(
        &state_,
        state_.idleChains().translators().onOpen().translate(run->text, sourceLanguage(bookmark), target, run->cancel))
        .next([state, self, run](const Translation& answer) {
            if (run->cancel->isCancelled())
                return;
            const auto done = [self, run](bool forgetConfiguration) {
                if (self)
                    self->finish(run, forgetConfiguration);
            };
            switch (answer.outcome) {
            case TranslationOutcome::translated:
                after(state, state->posts().saveTranslation(run->bookmarkId, answer.text, run->target)).next([done] {
                    done(false);
                });
                return;
            case TranslationOutcome::failed:
                // The mark of an answered failure: the post's own text for this target.
                after(state, state->posts().saveTranslation(run->bookmarkId, run->text, run->target)).next([done] {
                    done(false);
                });
                return;
            case TranslationOutcome::cancelled:
            case TranslationOutcome::unavailable:
                // Nothing answered: nothing is stored, and the next evaluation may try again.
                done(true);
                return;
            }
        });
}

void OnOpenTranslation::finish(const std::shared_ptr<Run>& run, bool forgetConfiguration)
{
    earlier_.removeOne(run);
    if (run != run_)
        return;
    run_.reset();
    if (forgetConfiguration)
        configuration_.reset();
    emit runningChanged();
}

}   // namespace tallowpin
