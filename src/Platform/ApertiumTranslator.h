#pragma once

#include "Platform/Translator.h"

#include <QMutex>
#include <QSet>
#include <QThreadPool>

#include <chrono>

namespace tallowpin {

// Translation by the Apertium program, for the language pairs ("modes") installed on this machine.
// The program is run by its absolute path with an argument vector, never through a shell, in a
// process group of its own that is killed and reaped at its deadline. A language code is matched by
// its primary subtag ("es", "es-MX" → spa or es), so "es" → "en" uses the mode "spa-eng" (or "es-en").
// The source language must be known.
//
// A batch is one run of the program: the texts are joined with numbered separator lines that pass
// through translation unchanged, and the output is split at them. When the pieces do not match the
// texts (a text that held a separator-like line, a separator lost), every text is translated alone.
class ApertiumTranslator : public Translator {
    Q_OBJECT
public:
    struct Config {
        QString program = QStringLiteral("/usr/bin/apertium");
        // A run may take this long, plus the allowance per 1000 characters of input.
        std::chrono::milliseconds deadline{10000};
        std::chrono::milliseconds deadlinePerThousandCharacters{1000};
    };

    // Learns the installed modes in the background (availabilityChanged() follows).
    explicit ApertiumTranslator(QObject* parent = nullptr);
    explicit ApertiumTranslator(Config config, QObject* parent = nullptr);
    ~ApertiumTranslator() override;

    bool canTranslate(const std::optional<QString>& source, const QString& target) const override;
    QFuture<Translation> translate(const QString& text, const std::optional<QString>& source, const QString& target,
                                   TranslationCancelToken cancel = {}) override;
    QFuture<BatchTranslation> translateBatch(const QList<TranslationRequest>& items,
                                             const std::optional<QString>& source, const QString& target,
                                             TranslationCancelToken cancel = {}) override;

    // Asks the program for its modes again.
    void refreshModes();
    // The modes known now ("spa-eng", ...); empty until the first listing finished.
    QSet<QString> modes() const;
    // The mode that serves the pair among `modes`, or nothing.
    static std::optional<QString> modeFor(const QSet<QString>& modes, const QString& source, const QString& target);

    // The texts joined for one run, and the run's output split back into one piece per text; nothing
    // when the pieces do not match the texts.
    static QString joinForBatch(const QStringList& texts);
    static std::optional<QStringList> splitBatch(const QString& output, qsizetype count);

private:
    std::optional<QString> currentMode(const std::optional<QString>& source, const QString& target) const;
    // `background`: a batch's run, which gives the processor to everything else (see BackgroundPriority).
    Translation runOnce(const QString& mode, const QString& text, const TranslationCancelToken& cancel,
                        bool background = false) const;
    void listModes();

    Config config_;
    mutable QMutex mutex_;
    QSet<QString> modes_;
    QThreadPool pool_;
};

}   // namespace tallowpin
