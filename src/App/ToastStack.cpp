/*
 * Holds the list of notices: each show call gives its notice a fresh id and hands it to append(),
 * and timer and callers alike take it off through dismissToast(), with toastsChanged() sent after
 * either change.
 */
#include "App/ToastStack.h"

#include <QTimer>

namespace tallowpin {

ToastStack::ToastStack(std::chrono::milliseconds lifetime, QObject* parent) : QObject(parent), lifetime_(lifetime) {}

void ToastStack::showToast(const QString& symbol, const QString& text)
{
    Toast toast{QUuid::createUuid(), symbol, text, false};
    // Taken before the notice is moved into the list; the timer needs only the id.
    const QUuid id = toast.id;
    append(std::move(toast));
    // Nothing cancels the removal; it ends with this object at the latest.
    QTimer::singleShot(lifetime_, Qt::PreciseTimer, this, [this, id] { dismissToast(id); });
}

QUuid ToastStack::showWorkingToast(const QString& text)
{
    Toast toast{QUuid::createUuid(), QStringLiteral("progress"), text, true};
    const QUuid id = toast.id;
    append(std::move(toast));
    return id;
}

QUuid ToastStack::showLastingToast(const QString& symbol, const QString& text)
{
    Toast toast{QUuid::createUuid(), symbol, text, false, true};
    const QUuid id = toast.id;
    append(std::move(toast));
    return id;
}

void ToastStack::dismissToast(const QUuid& id)
{
    const qsizetype removed = toasts_.removeIf([&id](const Toast& toast) { return toast.id == id; });
    // A timer that fires after its notice was already dismissed finds nothing and stays silent.
    if (removed > 0)
        emit toastsChanged();
}

void ToastStack::append(Toast toast)
{
    toasts_.append(std::move(toast));
    emit toastsChanged();
}

}   // namespace tallowpin
