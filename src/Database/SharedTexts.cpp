#include "Database/SharedTexts.h"

#include <QStringList>

namespace tallowpin {

SharedTexts& SharedTexts::ofThisThread()
{
    thread_local SharedTexts pool;
    return pool;
}

QString SharedTexts::shared(const QString& text)
{
    if (text.isEmpty() || text.size() > maxLength)
        return text;
    if (auto found = pool_.constFind(text); found != pool_.constEnd())
        return found.value();
    if (pool_.size() >= maxEntries)
        pool_.clear();
    // The pool's copy is exactly as long as the text, whatever room the given one had.
    QString own(text.constData(), text.size());
    pool_.insert(own, own);
    return own;
}

std::optional<QString> SharedTexts::shared(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return shared(*text);
}

void SharedTexts::shareEach(QStringList& texts)
{
    for (QString& text : texts)
        text = shared(text);
}

}   // namespace tallowpin
