#pragma once

#include <QList>
#include <QString>

namespace tallowpin {

// Posts of one source language waiting for their English translation, newest captured first.
struct PivotBatch {
    struct PivotItem {
        QString id;     // the post's id; identifies the translation request
        QString text;   // the post's text without trailing short links; may be empty

        bool operator==(const PivotItem&) const = default;
    };

    QString language;   // the language code as stored in the posts
    QList<PivotItem> items;

    bool operator==(const PivotBatch&) const = default;
};

}   // namespace tallowpin
