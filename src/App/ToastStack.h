#pragma once

#include "App/Toast.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <chrono>

namespace tallowpin {

// The notices on screen, oldest first. A plain notice removes itself after its lifetime; a working
// notice stays until it is dismissed. Each removal goes by id, so removals never disturb each other.
// Lives on the main thread.
class ToastStack : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultLifetime{2800};

    explicit ToastStack(std::chrono::milliseconds lifetime = defaultLifetime, QObject* parent = nullptr);

    const QList<Toast>& toasts() const { return toasts_; }
    std::chrono::milliseconds lifetime() const { return lifetime_; }

    // Appends a notice that leaves by itself `lifetime` after this call.
    void showToast(const QString& symbol, const QString& text);
    // Appends a spinning notice with the symbol "progress"; it stays until dismissToast(id).
    QUuid showWorkingToast(const QString& text);
    // Appends a notice that stays until dismissToast(id) (the user clicking it).
    QUuid showLastingToast(const QString& symbol, const QString& text);
    // Removes the notice with this id; an id not on screen changes nothing.
    void dismissToast(const QUuid& id);

signals:
    // The list changed: a notice was added or removed.
    void toastsChanged();

private:
    void append(Toast toast);

    std::chrono::milliseconds lifetime_;
    QList<Toast> toasts_;
};

}   // namespace tallowpin
