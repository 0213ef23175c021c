#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace tallowpin {

// Hands out one shared copy of each short text that many posts repeat (a language code, a category,
// an author's name and handle, a tag, an image label, a media type), so that a loaded list of many
// thousand posts holds each such text once instead of once a post. The texts compare and behave as
// the ones given; a later change to one of them detaches it as any QString does. Bounded: texts
// longer than maxLength are returned as they are, and the pool starts afresh once it holds
// maxEntries texts. One pool per thread, so it takes no lock.
class SharedTexts {
public:
    static constexpr qsizetype maxLength = 96;
    static constexpr qsizetype maxEntries = 8192;

    // The pool of the calling thread.
    static SharedTexts& ofThisThread();

    QString shared(const QString& text);
    std::optional<QString> shared(const std::optional<QString>& text);
    void shareEach(QStringList& texts);

    qsizetype size() const { return pool_.size(); }

private:
    QHash<QString, QString> pool_;
};

}   // namespace tallowpin
