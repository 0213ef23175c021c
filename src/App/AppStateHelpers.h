#pragma once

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

} // namespace tallowpin
