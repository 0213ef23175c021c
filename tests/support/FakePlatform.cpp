/*
 * Answers desktop requests from memory alone: requests are appended to public lists or counted for
 * a test to read, and no real desktop is touched. The three panel methods log the request first
 * and then share one helper that pops the next answer from that panel's own queue.
 */
#include "support/FakePlatform.h"

namespace tallowpin::test {

namespace {

std::optional<QString> takeAnswer(std::deque<std::optional<QString>>& answers)
{
    // Calling front() on an empty deque is undefined, hence the early return. A queued nullopt
    // looks the same to the caller but uses up an entry.
    if (answers.empty())
        return std::nullopt;
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    return answer;
}

}   // namespace

std::optional<QString> FakePlatform::openFile(const OpenFileRequest& request)
{
    openFileRequests.append(request);
    return takeAnswer(openFileAnswers);
}

std::optional<QString> FakePlatform::saveFile(const SaveFileRequest& request)
{
    saveFileRequests.append(request);
    return takeAnswer(saveFileAnswers);
}

std::optional<QString> FakePlatform::chooseFolder(const ChooseFolderRequest& request)
{
    chooseFolderRequests.append(request);
    return takeAnswer(chooseFolderAnswers);
}

void FakePlatform::playSound(const QString& name)
{
    soundsPlayed.append(name);
}

void FakePlatform::copyText(const QString& text)
{
    copiedTexts.append(text);
}

bool FakePlatform::openUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A refused address is not recorded: a file: URL returns false and leaves openedUrls as it
    // was.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    openedUrls.append(url);
    return true;
}

void FakePlatform::revealInFileBrowser(const QString& path)
{
    revealedPaths.append(path);
}

Qt::KeyboardModifiers FakePlatform::keyboardModifiers() const
{
    return heldModifiers;
}

void FakePlatform::applyAppearance(AppearanceSetting appearance)
{
    appliedAppearances.append(appearance);
}

void FakePlatform::activateMainWindow()
{
    ++mainWindowActivations;
}

void FakePlatform::quitApplication()
{
    ++quitRequests;
}

}   // namespace tallowpin::test
