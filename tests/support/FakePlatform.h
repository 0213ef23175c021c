#pragma once

#include "Platform/Platform.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <optional>

namespace tallowpin::test {

// A desktop for headless tests: records every call and answers panels from scripted queues.
// A panel whose queue is empty answers as if the user cancelled.
class FakePlatform : public Platform {
public:
    std::optional<QString> openFile(const OpenFileRequest& request) override;
    std::optional<QString> saveFile(const SaveFileRequest& request) override;
    std::optional<QString> chooseFolder(const ChooseFolderRequest& request) override;
    void playSound(const QString& name) override;
    void copyText(const QString& text) override;
    bool openUrl(const QUrl& url) override;
    void revealInFileBrowser(const QString& path) override;
    Qt::KeyboardModifiers keyboardModifiers() const override;
    void applyAppearance(AppearanceSetting appearance) override;
    void activateMainWindow() override;
    void quitApplication() override;

    // Scripted answers, taken front first.
    std::deque<std::optional<QString>> openFileAnswers;
    std::deque<std::optional<QString>> saveFileAnswers;
    std::deque<std::optional<QString>> chooseFolderAnswers;
    // Held modifier keys reported by keyboardModifiers().
    Qt::KeyboardModifiers heldModifiers = Qt::NoModifier;

    // What was asked of the desktop, in call order.
    QList<OpenFileRequest> openFileRequests;
    QList<SaveFileRequest> saveFileRequests;
    QList<ChooseFolderRequest> chooseFolderRequests;
    QStringList soundsPlayed;
    QStringList copiedTexts;
    QList<QUrl> openedUrls;
    QStringList revealedPaths;
    QList<AppearanceSetting> appliedAppearances;
    int mainWindowActivations = 0;
    int quitRequests = 0;
};

}   // namespace tallowpin::test
