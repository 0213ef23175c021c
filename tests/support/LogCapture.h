#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tallowpin::test {

// Collects the application's log lines from every thread.
class LogCapture {
public:
    LogCapture()
    {
        instance() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

    // The lines that begin with `prefix`.
    QStringList startingWith(const QString& prefix) const
    {
        QMutexLocker lock(&mutex_);
        QStringList found;
        for (const QString& line : lines_) {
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


} // namespace tallowpin::test
