/*
 * Passes each toast call of AppState straight on to toastStack_; the working and lasting kinds
 * return an id that a caller can hand to dismissToast().
 */
#include "App/AppState.h"

namespace tallowpin {

void AppState::showToast(const QString& symbol, const QString& text)
{
    toastStack_.showToast(symbol, text);
}

QUuid AppState::showWorkingToast(const QString& text)
{
    return toastStack_.showWorkingToast(text);
}

QUuid AppState::showLastingToast(const QString& symbol, const QString& text)
{
    return toastStack_.showLastingToast(symbol, text);
}

void AppState::dismissToast(const QUuid& id)
{
    toastStack_.dismissToast(id);
}

}   // namespace tallowpin
