/*
 * Takes over Qt's message handler for the life of an object and gives the earlier handler back at
 * the end. Messages are stored as bare text, without their severity, and are not passed on to the
 * earlier handler. The handler is a static function that finds its object through one shared
 * pointer, so captures must not overlap.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tallowpin::test {

// Collects the application's log lines from every thread while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler is installed, so the first message already finds its capture; the
        // destructor goes in reverse.
        instance() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

    // The lines that begin with `prefix`.
    QStringList linesStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

private:
    static LogCapture*& instance()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (LogCapture* capture = instance()) {
            QMutexLocker lock(&capture->mutex_);
            capture->lines_ << message;
        }
    }

    mutable QMutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

}   // namespace tallowpin::test
