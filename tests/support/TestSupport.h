#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFuture>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace tallowpin::test {

// Runs the event loop until `done` holds or the time runs out; returns whether it held.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Waits for a future while the main event loop keeps running (continuations on the main thread need it).
template <typename T>
bool waitFor(const QFuture<T>& future, int timeoutMs = 5000)
{
    return waitUntil([&] { return future.isFinished(); }, timeoutMs);
}

// A temporary folder that must exist for the test to make sense.
class TempFolder {
public:
    TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/tlp-test-XXXXXX")) {}
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

}   // namespace tallowpin::test
