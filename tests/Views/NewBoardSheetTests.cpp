/*
 * Drives the sheet that makes a new board with typed text, key presses, menu actions and clicks,
 * and checks what it hands over and how it closes. The fixture gives the sheet a callback that
 * records each request in a list, so most tests compare that list and never reach a store. The
 * last test builds a sheet without the callback and looks for the board in the state instead. One
 * sheet is shown several times within a test, and each showing starts from the defaults.
 */
#include "BoardsSheetsFixture.h"

#include "Views/Boards/NewBoardSheet.h"
#include "Views/Boards/SheetParts.h"
#include "Views/Components/PrimaryButton.h"
#include "support/TestRecords.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// One request as the sheet handed it over, with blanks still in place. A scope of nullopt means
// all categories; otherwise it is a category's id, not its title.
struct CreateCall {
    QString name;
    QString prompt;
    std::optional<QString> scope;
    int count = 0;
};

class NewBoardSheetTest : public BoardsSheetsFixture {
protected:
    void SetUp() override
    {
        BoardsSheetsFixture::SetUp();
        const QString indigo = QStringLiteral("#4F46E5");
        // Listed out of order on purpose, so the menu has to sort. "R&D" comes first by sort order
        // 0; "apps" and "Zines" share 1 and fall back to the name, where a plain comparison by
        // character code would put the capital Z first. "Sub" has "rd" as its parent and must not
        // be offered.
        state->setCategories({cat(QStringLiteral("z"), QStringLiteral("Zines"), 1, std::nullopt, indigo),
                              cat(QStringLiteral("rd"), QStringLiteral("R&D"), 0, std::nullopt, indigo),
                              cat(QStringLiteral("sub"), QStringLiteral("Sub"), 0, QStringLiteral("rd"), indigo),
                              cat(QStringLiteral("a"), QStringLiteral("apps"), 1, std::nullopt, indigo)});
        sheet = std::make_unique<NewBoardSheet>(
            *state, nullptr,
            [this](const QString& name, const QString& prompt, const std::optional<QString>& scope, int count) {
                calls.push_back({name, prompt, scope, count});
            });
        sheet->show();
    }

    // Matches the raw text of the action, so a name with "&" has to be given with it doubled.
    // Returns nullptr when nothing matches, and the callers trigger the result directly, so they
    // must ask for an entry that exists.
    static QAction* action(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    std::unique_ptr<NewBoardSheet> sheet;
    std::vector<CreateCall> calls;
};

}   // namespace

TEST_F(NewBoardSheetTest, OpensEmptyWithTheDefaults)
{
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_EQ(sheet->scopeMenuField()->value(), QStringLiteral("All categories"));
    EXPECT_EQ(sheet->countMenuField()->value(), QStringLiteral("16"));
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Create"));
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    EXPECT_DOUBLE_EQ(sheet->primaryButton()->drawnOpacity(), 0.4);
    // The sheet's own focusWidget is asked, which names the child that would take the focus even
    // when the window is not the active one.
    EXPECT_EQ(sheet->focusWidget(), sheet->nameField());
    EXPECT_TRUE(sheet->nameField()->text().isEmpty());
    EXPECT_TRUE(sheet->promptField()->toPlainText().isEmpty());
    render(*sheet, QStringLiteral("new-board-light"));
    useDark();
    sheet->nameField()->setText(QStringLiteral("Landing pages"));
    sheet->promptField()->setPlainText(QStringLiteral("dark, minimal SaaS landing pages"));
    render(*sheet, QStringLiteral("new-board-dark"));
}

TEST_F(NewBoardSheetTest, TheNameEnablesAndThePromptTitlesThePrimaryButton)
{
    struct NameCase {
        const char* name;
        bool enabled;
    };
    // One visible character makes a name usable, whatever blanks surround it. The empty name comes
    // last, after a usable one, to show that the button is disabled again as well as enabled.
    for (const NameCase c :
         {NameCase{"   ", false}, NameCase{"\t ", false}, NameCase{" a", true}, NameCase{"", false}}) {
        sheet->nameField()->setText(QString::fromUtf8(c.name));
        EXPECT_EQ(sheet->primaryButton()->isEnabled(), c.enabled) << c.name;
        EXPECT_DOUBLE_EQ(sheet->primaryButton()->drawnOpacity(), c.enabled ? 1.0 : 0.4);
    }
    struct PromptCase {
        const char* prompt;
        const char* title;
    };
    // The name is empty by now, so the title has to follow the prompt even while the button is
    // disabled. The last case goes from "x" back to nothing and must bring "Create" back.
    for (const PromptCase c : {PromptCase{"  ", "Create"}, PromptCase{"\n", "Create"}, PromptCase{" \n\t", "Create"},
                               PromptCase{"x", "Curate & Create"}, PromptCase{"", "Create"}}) {
        sheet->promptField()->setPlainText(QString::fromUtf8(c.prompt));
        EXPECT_EQ(sheet->primaryButton()->text(), QString::fromUtf8(c.title)) << c.prompt;
    }
}

TEST_F(NewBoardSheetTest, TheScopeMenuOffersTopLevelCategoriesAndAllCategoriesClearsIt)
{
    QMenu* menu = sheet->scopeMenuField()->menu();
    // The menu is never popped up here, so the signal that would come with opening it is sent by
    // hand before its entries are read.
    emit menu->aboutToShow();
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << (a->isSeparator() ? QStringLiteral("---") : a->text());
    // Top level only, by sort order then name; "&" shows as itself.
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("All categories"), QStringLiteral("---"), QStringLiteral("R&&D"),
                           QStringLiteral("apps"), QStringLiteral("Zines")}));

    // The entry is found by its doubled "&", but the field must show the plain name and the sheet
    // must keep the id.
    action(menu, QStringLiteral("R&&D"))->trigger();
    EXPECT_EQ(sheet->scopeMenuField()->value(), QStringLiteral("R&D"));
    EXPECT_EQ(sheet->scopeCategoryId(), QStringLiteral("rd"));
    action(menu, QStringLiteral("All categories"))->trigger();
    EXPECT_EQ(sheet->scopeMenuField()->value(), QStringLiteral("All categories"));
    EXPECT_EQ(sheet->scopeCategoryId(), std::nullopt);

    QStringList counts;
    for (QAction* a : sheet->countMenuField()->menu()->actions())
        counts << a->text();
    EXPECT_EQ(counts,
              (QStringList{QStringLiteral("8"), QStringLiteral("12"), QStringLiteral("16"), QStringLiteral("24"),
                           QStringLiteral("32")}));
}

// Return or Enter in either field presses Create, as the sheet's default button, but only while the
// name is usable; Shift+Return breaks a line of the prompt. Cancel creates nothing.
TEST_F(NewBoardSheetTest, ReturnInAFieldPressesCreateWhileTheNameIsUsable)
{
    // The name is still empty, so none of these four presses may create anything; the check after
    // the blank name covers them too.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(sheet->nameField(), key);
        QTest::keyClick(sheet->promptField(), key);
    }
    sheet->nameField()->setText(QStringLiteral("   "));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(sheet->isVisible());

    sheet->nameField()->setText(QStringLiteral("Board"));
    sheet->promptField()->setFocus();
    QTest::keyClicks(sheet->promptField(), QStringLiteral("warm"));
    // The name is usable at this point, so only the Shift key keeps this press from creating the
    // board.
    QTest::keyClick(sheet->promptField(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(sheet->promptField(), QStringLiteral("grain"));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sheet->promptField()->toPlainText(), QStringLiteral("warm\ngrain"));
    QTest::keyClick(sheet->promptField(), Qt::Key_Return);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, QStringLiteral("Board"));
    EXPECT_EQ(calls[0].prompt, QStringLiteral("warm\ngrain"));
    EXPECT_FALSE(sheet->isVisible());
    // The result tells an accepted sheet from a cancelled one, which a hidden window alone would
    // not.
    EXPECT_EQ(sheet->result(), QDialog::Accepted);

    // Showing the sheet again clears the name, so each round has to type one before its key or
    // click.
    sheet->show();
    sheet->nameField()->setText(QStringLiteral("Other"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Enter);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].name, QStringLiteral("Other"));

    sheet->show();
    sheet->nameField()->setText(QStringLiteral("Board"));
    // The name is usable here, so the unchanged count of calls is due to Cancel and not to a
    // disabled button.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

TEST_F(NewBoardSheetTest, ThePrimaryButtonPassesTheRawValuesAndClosesAndReopeningStartsAfresh)
{
    // Blanks around the name and the prompt must arrive untouched at the callback. Trimming comes
    // later: in the test without a callback, " Board " ends up in the state as "Board".
    sheet->nameField()->setText(QStringLiteral("  Warm "));
    sheet->promptField()->setPlainText(QStringLiteral(" x\n"));
    emit sheet->scopeMenuField()->menu()->aboutToShow();
    action(sheet->scopeMenuField()->menu(), QStringLiteral("apps"))->trigger();
    action(sheet->countMenuField()->menu(), QStringLiteral("24"))->trigger();
    EXPECT_EQ(sheet->countMenuField()->value(), QStringLiteral("24"));
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, QStringLiteral("  Warm "));
    EXPECT_EQ(calls[0].prompt, QStringLiteral(" x\n"));
    // The entry was picked by its title "apps", and its id "a" is what gets passed on.
    EXPECT_EQ(calls[0].scope, QStringLiteral("a"));
    EXPECT_EQ(calls[0].count, 24);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);

    // An empty prompt still goes as a present, empty text.
    sheet->show();
    // Name, count and scope were all changed before the sheet closed, so these checks would catch
    // a value left over from the first use.
    EXPECT_TRUE(sheet->nameField()->text().isEmpty());
    EXPECT_EQ(sheet->countMenuField()->value(), QStringLiteral("16"));
    EXPECT_EQ(sheet->scopeMenuField()->value(), QStringLiteral("All categories"));
    sheet->nameField()->setText(QStringLiteral("Plain"));
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].prompt, QString());
    EXPECT_EQ(calls[1].scope, std::nullopt);
    EXPECT_EQ(calls[1].count, 16);
}

TEST_F(NewBoardSheetTest, WithoutATestHookItCreatesTheBoardInTheState)
{
    TempFolder folder;
    // This sheet was built on the fixture's current state, so it has to go before makeState sets
    // up another one.
    sheet.reset();
    AppState::Services services;
    services.store =
        std::make_shared<DatabaseQueue>(std::make_unique<Database>(folder.filePath(QStringLiteral("library.sqlite"))));
    makeState(std::move(services));
    NewBoardSheet plain(*state);
    plain.show();
    plain.nameField()->setText(QStringLiteral(" Board "));
    plain.promptField()->setPlainText(QStringLiteral("\n"));
    QTest::mouseClick(plain.primaryButton(), Qt::LeftButton);
    EXPECT_FALSE(plain.isVisible());
    // The sheet closes at once, but the board may reach the state later, so the test waits for it
    // before it takes the first entry of the list.
    ASSERT_TRUE(waitUntil([&] { return !state->boards().isEmpty(); }));
    EXPECT_EQ(state->boards().front().name, QStringLiteral("Board"));
    EXPECT_EQ(state->boards().front().prompt, std::nullopt);   // a blank prompt curates nothing
}
