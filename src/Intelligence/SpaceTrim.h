#pragma once

#include <QChar>
#include <QString>

namespace tallowpin {

// `text` without the spaces and tabs at both ends; line breaks stay.
inline QString trimmedOfSpaces(const QString& text)
{
    const auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin)))
        ++begin;
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

}   // namespace tallowpin
