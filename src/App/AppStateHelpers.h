#pragma once

#include "Database/StoreResult.h"
#include "Platform/Delivery.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QString>

#include <memory>
#include <utility>

// Small helpers that the application state's operations share.
namespace tallowpin {

// A finished future: what an operation returns when it has nothing to do.
inline QFuture<void> done()
{
    return QtFuture::makeReadyFuture();
}

// "n noun" with "s" added, unless n is 1 and the notice drops the plural for one.
inline QString counted(qsizetype n, const char* noun, bool singularForOne = true)
{
    QString text = QString::number(n) + QLatin1Char(' ') + QLatin1String(noun);
    if (!(singularForOne && n == 1))
        text += QLatin1Char('s');
    return text;
}

// The notice of a write the user asked for that the store did not take: "<what> failed", with the
// reason when it is one the user can act on (the disk is full, the library is read-only).
template <typename R>
QString failedWriteText(const char* what, const StoreResult<R>& result)
{
    QString text = QLatin1String(what) + QStringLiteral(" failed");
    if (result.storageFull)
        text += QStringLiteral(": the disk is full");
    else if (result.readOnly)
        text += QStringLiteral(": the library is read-only");
    return text;
}

}   // namespace tallowpin
