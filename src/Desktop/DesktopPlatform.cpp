/*
 * Carries out what the application asks of the desktop: file dialogs, sounds, the clipboard,
 * links, the file manager, the palette, and activating or quitting. The three dialog methods share
 * one path: each sets up a dialog over the panel parent, starting in the same folder, and has it
 * run to its end. Sound effects are kept by name once made. Raising the main window and choosing
 * the dialogs' parent are left to callbacks that are set from outside, and both cases are handled
 * when none is set.
 */
#include "Desktop/DesktopPlatform.h"

#include "Desktop/AppearancePalette.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSoundEffect>
#include <QStandardPaths>

namespace tallowpin {

namespace {

// The documents folder may be configured without existing on disk, hence the check; the home
// folder stands in for it.
QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// Blocks in the dialog's own event loop until the user closes it. Cancelling and an empty
// selection both come back as nothing.
std::optional<QString> firstSelected(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

// Opens the folder itself, or the folder that holds a file, in the file manager.
void openContainingFolder(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}   // namespace

DesktopPlatform::DesktopPlatform(SoundLibrary sounds) : sounds_(std::move(sounds)) {}

DesktopPlatform::~DesktopPlatform() = default;

std::optional<QString> DesktopPlatform::openFile(const OpenFileRequest& request)
{
    QFileDialog dialog(panelParent(), request.message, startFolder());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (const QString filter = nameFilter(request.allowedSuffixes); !filter.isEmpty())
        dialog.setNameFilter(filter);
    return firstSelected(dialog);
}

std::optional<QString> DesktopPlatform::saveFile(const SaveFileRequest& request)
{
    QFileDialog dialog(panelParent(), request.message, startFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (const QString filter = nameFilter(request.allowedSuffixes); !filter.isEmpty())
        dialog.setNameFilter(filter);
    // Completes a name typed without a suffix: with "json" first in the list, "notes" comes back
    // as "notes.json".
    if (!request.allowedSuffixes.isEmpty())
        dialog.setDefaultSuffix(request.allowedSuffixes.first());
    if (!request.proposedName.isEmpty())
        dialog.selectFile(request.proposedName);
    return firstSelected(dialog);
}

std::optional<QString> DesktopPlatform::chooseFolder(const ChooseFolderRequest& request)
{
    QFileDialog dialog(panelParent(), request.message, startFolder());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // A read-only dialog offers no way to make a new folder.
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    return firstSelected(dialog);
}

void DesktopPlatform::playSound(const QString& name)
{
    auto it = effects_.find(name);
    if (it == effects_.end()) {
        const std::optional<QString> file = sounds_.fileFor(name);
        if (!file)
            return;   // a sound we do not have plays nothing
        // The effect must outlive this call, because play() returns at once and the sound runs on;
        // the map owns it from here. A name without a file is not remembered, so it is looked up
        // again next time.
        auto effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(*file));
        it = effects_.emplace(name, std::move(effect)).first;
    }
    // A sound still loading starts as soon as it is loaded.
    it->second->play();
}

void DesktopPlatform::copyText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

bool DesktopPlatform::openUrl(const QUrl& url)
{
    // Checked before the desktop sees the URL, as it would otherwise start whatever program is
    // registered for the scheme. A refusal and a failed launch both return false.
    if (!isOpenableWebUrl(url))
        return false;
    return QDesktopServices::openUrl(url);
}

void DesktopPlatform::revealInFileBrowser(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    // File managers of the freedesktop desktops show an item selected in its folder; where none
    // answers, the folder is opened instead.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, not paths, and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(path);
        return;
    }
    // Sent without waiting, so a slow file manager does not freeze the window; after 3000 ms
    // without a reply the call ends as an error, which opens the folder. The application owns the
    // watcher until it has finished.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), qApp);
    // Copied into the lambda, which runs after this method has returned.
    const QString absolute = info.absoluteFilePath();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [absolute](QDBusPendingCallWatcher* w) {
        if (w->isError())
            openContainingFolder(absolute);
        // Deleted later, not at once, because this runs inside the watcher's own signal.
        w->deleteLater();
    });
}

Qt::KeyboardModifiers DesktopPlatform::keyboardModifiers() const
{
    return QGuiApplication::queryKeyboardModifiers();
}

void DesktopPlatform::applyAppearance(AppearanceSetting appearance)
{
    if (appearance == AppearanceSetting::system) {
        // An empty palette drops our own, so the application follows the desktop again, also when
        // the desktop changes its palette later.
        QApplication::setPalette(QPalette());
        return;
    }
    // The palette passed here matters only for the system setting, which has returned above.
    QApplication::setPalette(AppearancePalette::forSetting(appearance, QApplication::palette()));
}

void DesktopPlatform::activateMainWindow()
{
    // Does nothing until a hook has been set.
    if (activateHook_)
        activateHook_();
}

void DesktopPlatform::quitApplication()
{
    QCoreApplication::quit();
}

void DesktopPlatform::setActivateMainWindowHook(std::function<void()> hook)
{
    activateHook_ = std::move(hook);
}

void DesktopPlatform::setPanelParentProvider(std::function<QWidget*()> provider)
{
    panelParentProvider_ = std::move(provider);
}

bool DesktopPlatform::isOpenableWebUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !url.host().isEmpty();
}

QString DesktopPlatform::nameFilter(const QStringList& suffixes)
{
    QStringList patterns;
    for (const QString& suffix : suffixes) {
        const QString clean = suffix.trimmed();
        if (!clean.isEmpty())
            patterns.append(QStringLiteral("*.") + clean);
    }
    if (patterns.isEmpty())
        return {};
    // A single suffix also names the kind: "json" gives "JSON files (*.json)", while "png" and
    // "jpg" give "files (*.png *.jpg)". With no usable suffix the result is empty, and the callers
    // then set no filter.
    const QString kind = suffixes.size() == 1 ? suffixes.first().trimmed().toUpper() + QLatin1Char(' ') : QString();
    return kind + QStringLiteral("files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QWidget* DesktopPlatform::panelParent() const
{
    if (panelParentProvider_) {
        if (QWidget* parent = panelParentProvider_())
            return parent;
    }
    // Reached when no provider is set or it gives null. This may be null too, and the dialog then
    // opens without a parent.
    return QApplication::activeWindow();
}

}   // namespace tallowpin
