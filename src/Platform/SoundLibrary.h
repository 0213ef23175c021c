#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace tallowpin {

// Keeps the synthesized sounds as WAV files in one folder, so the audio stack can load them by path.
// A sound's file is written the first time it is asked for in this process, and rewritten when the
// file on disk differs from what the synthesizer renders now (an older build, a damaged file).
class SoundLibrary {
public:
    // The folder under the user's cache folder ("~/.cache/Tallowpin/sounds").
    static QString defaultFolder();

    explicit SoundLibrary(QString folder = defaultFolder());

    const QString& folder() const { return folder_; }

    // The path of the named sound's WAV file, written when needed; nothing for a name the synthesizer
    // does not know or when the file cannot be written.
    std::optional<QString> fileFor(const QString& name);

private:
    QString folder_;
    QHash<QString, QString> ready_;
};

}   // namespace tallowpin
