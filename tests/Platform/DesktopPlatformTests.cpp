/*
 * Checks the desktop side of the application: which links may be opened, file dialog filters, the
 * clipboard, palettes, window activation, sounds and the update notice. Several tests act on state
 * that belongs to the whole process, such as the application palette, the clipboard and the list
 * of top-level widgets, so they need a running QApplication and must not count on what an earlier
 * test left behind. The palette test sets its own starting point for that reason, and the update
 * test waits until its notice is gone.
 */
#include "Desktop/AppearancePalette.h"
#include "Desktop/DesktopPlatform.h"
#include "Desktop/UpdateController.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMessageBox>

namespace tallowpin {
namespace {

TEST(DesktopPlatformTest, OpensOnlyWebAddressesWithAHost)
{
    const std::vector<std::pair<const char*, bool>> cases{
        {"https://x.com/someone/status/1234", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG/path?q=1", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"ftp://example.org/file", false},
        {"x-scheme-handler://anything", false},
        {"/usr/bin/xterm", false},
        {"status/1234", false},
        {"https://", false},
        {"https:///no-host", false},
        {"", false},
    };
    DesktopPlatform platform(SoundLibrary(QDir::tempPath() + QStringLiteral("/tlp-unused")));
    for (const auto& [text, openable] : cases) {
        const QUrl url(QString::fromLatin1(text));
        // The static check only judges the address, so it can be asked about the openable ones
        // too.
        EXPECT_EQ(DesktopPlatform::isOpenableWebUrl(url), openable) << text;
        // Never hand a web address to the browser here; refusals are safe to try.
        if (!openable) {
            EXPECT_FALSE(platform.openUrl(url)) << text;
        }
    }
}

TEST(DesktopPlatformTest, BuildsFileDialogFilters)
{
    // A lone json extension gets a name of its own, several extensions share the general label,
    // and an empty list gives an empty filter.
    EXPECT_EQ(DesktopPlatform::nameFilter({"json"}), QStringLiteral("JSON files (*.json)"));
    EXPECT_EQ(DesktopPlatform::nameFilter({"jpg", "png"}), QStringLiteral("files (*.jpg *.png)"));
    EXPECT_EQ(DesktopPlatform::nameFilter({}), QString());
}

TEST(DesktopPlatformTest, CopiesPlainTextReplacingTheClipboard)
{
    DesktopPlatform platform(SoundLibrary(QDir::tempPath() + QStringLiteral("/tlp-unused")));
    // Puts something there first, so that the test sees a replacement and not just the filling of
    // an empty clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    // The tags and the ampersand must come back character for character, which shows that the text
    // is not taken for markup.
    platform.copyText(QStringLiteral("https://x.com/a/status/1 <b>&</b>"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://x.com/a/status/1 <b>&</b>"));
}

TEST(DesktopPlatformTest, AppliesLightAndDarkPalettesAndFollowsTheDesktopOtherwise)
{
    DesktopPlatform platform(SoundLibrary(QDir::tempPath() + QStringLiteral("/tlp-unused")));
    // Drops any palette set earlier in the process, so that the one read next is really the
    // desktop's.
    platform.applyAppearance(AppearanceSetting::system);
    const QPalette desktop = QApplication::palette();

    platform.applyAppearance(AppearanceSetting::dark);
    EXPECT_TRUE(AppearancePalette::isDark(QApplication::palette()));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), AppearancePalette::dark().color(QPalette::Base));

    platform.applyAppearance(AppearanceSetting::light);
    EXPECT_FALSE(AppearancePalette::isDark(QApplication::palette()));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppearancePalette::light().color(QPalette::Window));

    // Goes through dark once more so that the way back to the desktop starts from a palette set by
    // the application.
    platform.applyAppearance(AppearanceSetting::dark);
    platform.applyAppearance(AppearanceSetting::system);
    // Qt sets this attribute while the application has an explicit palette. Equal colours alone
    // would not do: a copy of the desktop palette would pass the checks below but stop following
    // later changes of the desktop.
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_SetPalette)) << "no palette of our own is left";
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktop.color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), desktop.color(QPalette::Text));
}

TEST(AppearancePaletteTest, ChoosesThePaletteOfTheSetting)
{
    // Built from one arbitrary button colour, so that it can be told from both fixed palettes.
    QPalette desktop(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(AppearancePalette::forSetting(AppearanceSetting::system, desktop), desktop);
    EXPECT_EQ(AppearancePalette::forSetting(AppearanceSetting::light, desktop), AppearancePalette::light());
    EXPECT_EQ(AppearancePalette::forSetting(AppearanceSetting::dark, desktop), AppearancePalette::dark());
    EXPECT_FALSE(AppearancePalette::isDark(AppearancePalette::light()));
    EXPECT_TRUE(AppearancePalette::isDark(AppearancePalette::dark()));
    // Disabled text stays readable yet distinct in the dark palette.
    const QPalette dark = AppearancePalette::dark();
    EXPECT_NE(dark.color(QPalette::Disabled, QPalette::Text), dark.color(QPalette::Active, QPalette::Text));
}

TEST(DesktopPlatformTest, ActivatesTheMainWindowThroughTheHookAndReadsTheKeyboard)
{
    DesktopPlatform platform(SoundLibrary(QDir::tempPath() + QStringLiteral("/tlp-unused")));
    platform.activateMainWindow();   // no hook yet: nothing happens
    int activations = 0;
    platform.setActivateMainWindowHook([&] { ++activations; });
    platform.activateMainWindow();
    EXPECT_EQ(activations, 1);
    // Expects an untouched keyboard: a modifier key held down during the run would fail this.
    EXPECT_EQ(platform.keyboardModifiers(), Qt::NoModifier);
}

TEST(DesktopPlatformTest, AnUnknownSoundPlaysNothingAndWritesNothing)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    DesktopPlatform platform(SoundLibrary(folder.filePath(QStringLiteral("sounds"))));
    platform.playSound(QStringLiteral("Basso"));
    // A name with path parts is treated like any other unknown name.
    platform.playSound(QStringLiteral("../../evil"));
    // The test never creates this folder itself, so finding it would mean that setting up the
    // library or playing a sound had written to disk.
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("sounds"))).exists());
}

TEST(UpdateControllerTest, ACheckSaysUpdatesComeFromThePackageManager)
{
    UpdateController controller;
    EXPECT_FALSE(controller.isStarted());
    controller.startUpdater();
    EXPECT_TRUE(controller.isStarted());

    controller.checkForUpdates();
    QMessageBox* notice = nullptr;
    // The notice is looked up by object name because checkForUpdates returns no handle to it. This
    // must be an ASSERT, since the pointer is used right after.
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("updateNotice") && widget->isVisible())
                notice = qobject_cast<QMessageBox*>(widget);
        }
        return notice != nullptr;
    }));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("package manager")));
    notice->close();
    // Looks for the name without asking for visibility, so a notice that is merely hidden keeps
    // the wait going; it has to be destroyed. Do not use `notice` after this point.
    EXPECT_TRUE(test::waitUntil([] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("updateNotice"))
                return false;
        }
        return true;
    }));
}

}   // namespace
}   // namespace tallowpin
