/*
 * Checks that a key which edits text stays with a focused text field even when a window-wide
 * action uses the same shortcut, and that the action still gets it elsewhere. The fixture installs
 * the guard on the application, and the tests send real key presses to a focused widget, then
 * compare the field's text with counters raised by the actions. The last test asks the guard's
 * static classifiers directly, without a window.
 */
#include "Entry/TextFieldShortcutGuard.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tallowpin {
namespace {

// A window with a line edit, a text edit, a button and window-wide actions on colliding keys.
class ShortcutGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        line = new QLineEdit;
        text = new QPlainTextEdit;
        button = new QPushButton(QStringLiteral("button"));
        layout->addWidget(line);
        layout->addWidget(text);
        layout->addWidget(button);
        window.setCentralWidget(central);
        QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Bookmark"));
        deleteAction = addAction(menu, QKeySequence(Qt::CTRL | Qt::Key_Backspace), &deletes);
        findAction = addAction(menu, QKeySequence(Qt::CTRL | Qt::Key_K), &finds);

        // The shortcuts are read back from the actions, so both actions must exist before this
        // call.
        guard.setGuardedShortcuts({deleteAction->shortcut(), findAction->shortcut()});
        // A filter on the application sees an event before the widget it is meant for, so one
        // guard covers both text fields.
        qApp->installEventFilter(&guard);
        window.show();
        QApplication::setActiveWindow(&window);
        // Keyboard focus and window shortcuts both need an active window; without this wait the
        // key presses could miss the actions.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The application outlives each test, so the filter is taken off before the guard and the
    // widgets go.
    void TearDown() override { qApp->removeEventFilter(&guard); }

    // The connection keeps the bare counter pointer, so the counter has to live as long as the
    // action can still be triggered.
    QAction* addAction(QMenu* menu, const QKeySequence& shortcut, int* counter)
    {
        QAction* action = menu->addAction(shortcut.toString());
        action->setShortcut(shortcut);
        QObject::connect(action, &QAction::triggered, [counter] { ++*counter; });
        return action;
    }

    static void focus(QWidget* widget)
    {
        widget->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([widget] { return widget->hasFocus(); }));
    }

    QMainWindow window;
    QLineEdit* line = nullptr;
    QPlainTextEdit* text = nullptr;
    QPushButton* button = nullptr;
    QAction* deleteAction = nullptr;
    QAction* findAction = nullptr;
    int deletes = 0;
    int finds = 0;
    TextFieldShortcutGuard guard;
};

TEST_F(ShortcutGuardTest, CtrlBackspaceDeletesAWordInTextFieldsAndNeverTheCommand)
{
    focus(line);
    line->setText(QStringLiteral("hello world"));
    line->end(false);
    QTest::keyClick(line, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(line->text(), QStringLiteral("hello "));
    EXPECT_EQ(deletes, 0);

    focus(text);
    text->setPlainText(QStringLiteral("one two"));
    // setPlainText() leaves the cursor at the start, where there is no word before it to delete.
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("one "));
    EXPECT_EQ(deletes, 0);

    // The counter-check: the same key on a button does trigger the action, so the zeros above are
    // not due to a dead shortcut.
    focus(button);
    QTest::keyClick(button, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(deletes, 1);
}

TEST_F(ShortcutGuardTest, ShortcutsThatTextFieldsDoNotEditWithStillWork)
{
    focus(line);
    line->setText(QStringLiteral("query"));
    QTest::keyClick(line, Qt::Key_K, Qt::ControlModifier);
    // Key bindings differ between platforms, so the guard's own classification picks which outcome
    // to expect.
    if (TextFieldShortcutGuard::isTextEditingKey(QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier))) {
        // A key scheme in which Ctrl+K deletes to the end of the line keeps it for the field.
        EXPECT_EQ(finds, 0);
    } else {
        EXPECT_EQ(finds, 1);
        EXPECT_EQ(line->text(), QStringLiteral("query"));
    }
}

TEST(TextFieldShortcutGuardTest, KnowsTextFieldsAndEditingKeys)
{
    QLineEdit line;
    QPlainTextEdit plain;
    QPushButton button;
    EXPECT_TRUE(TextFieldShortcutGuard::isTextField(&line));
    EXPECT_TRUE(TextFieldShortcutGuard::isTextField(&plain));
    EXPECT_FALSE(TextFieldShortcutGuard::isTextField(&button));
    EXPECT_FALSE(TextFieldShortcutGuard::isTextField(nullptr));

    const auto press = [](int key, Qt::KeyboardModifiers modifiers) {
        return QKeyEvent(QEvent::KeyPress, key, modifiers);
    };
    // Copy and undo count as editing keys too, not only those that delete.
    EXPECT_TRUE(TextFieldShortcutGuard::isTextEditingKey(press(Qt::Key_Backspace, Qt::ControlModifier)));
    EXPECT_TRUE(TextFieldShortcutGuard::isTextEditingKey(press(Qt::Key_C, Qt::ControlModifier)));
    EXPECT_TRUE(TextFieldShortcutGuard::isTextEditingKey(press(Qt::Key_Z, Qt::ControlModifier)));
    EXPECT_FALSE(TextFieldShortcutGuard::isTextEditingKey(press(Qt::Key_1, Qt::ControlModifier)));
    EXPECT_FALSE(TextFieldShortcutGuard::isTextEditingKey(press(Qt::Key_O, Qt::ControlModifier)));
}

}   // namespace
}   // namespace tallowpin
