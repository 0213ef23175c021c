/*
 * Runs BriefSheet against a real SQLite library in a temporary folder and a fake language model,
 * and checks what the sheet shows, copies and exports. A test first picks its library (none, an
 * empty board or a few posts), then sets how the model behaves, and only then opens the sheet,
 * which takes its board from the shared AppState. Members and brief arrive separately and later,
 * so the tests wait on members() or loading() before they look. The model can be held on a
 * semaphore to keep a sheet in the state between the two.
 */
#include "BoardsSheetsFixture.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Views/Boards/BriefSheet.h"
#include "Views/IconMap.h"
#include "support/FakeLanguageModel.h"
#include "support/TestImages.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QSemaphore>
#include <QTest>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Starts with a space because the tests put the member count in front: "6" gives "6 designs
// analyzed · …".
const QString subtitleTail = QStringLiteral(" designs analyzed · paste the brief into any AI tool");

class BriefSheetTest : public BoardsSheetsFixture {
protected:
    // The model starts out not configured, so a test that wants it asked must make it available
    // before openSheet().
    void SetUp() override
    {
        BoardsSheetsFixture::SetUp();
        model = std::make_shared<FakeLanguageModel>(LanguageModel::Availability::notConfigured);
    }

    // A library with a board "Summer UI Kit" of `posts` posts, each with one photo in its own colour.
    void openLibrary(int posts)
    {
        auto queue =
            std::make_shared<DatabaseQueue>(std::make_unique<Database>(folder.filePath(QStringLiteral("l.sqlite"))));
        // Colours repeat from the seventh post on (i % 6), so a test that counts palette entries
        // can use at most six posts to have one colour each.
        const QColor colours[] = {QColor(0x1E, 0x29, 0x3B), QColor(0xF9, 0x73, 0x16), QColor(0xF5, 0xF5, 0xF4),
                                  QColor(0x8B, 0x5C, 0xF6), QColor(0x10, 0xB9, 0x81), QColor(0xEF, 0x44, 0x44)};
        QList<Bookmark> list;
        QStringList ids;
        for (int i = 0; i < posts; ++i) {
            Bookmark post;
            post.id = QStringLiteral("p%1").arg(i);
            post.url = QStringLiteral("https://x.com/alice/status/") + post.id;
            post.text = QStringLiteral("Poster %1").arg(i);
            post.author.handle = QStringLiteral("alice");
            post.author.name = QStringLiteral("Alice");
            // One second apart, so no two posts share a capture time.
            post.capturedAt = QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC);
            post.visionLabels = {QStringLiteral("poster")};
            const QString path = folder.filePath(post.id + QStringLiteral(".png"));
            EXPECT_TRUE(writeFile(path, pngBytes(30, 30, colours[i % 6])));
            post.media = {MediaItem{QStringLiteral("photo"), QStringLiteral("https://pbs.example/") + post.id,
                                    std::nullopt, 30, 30, std::nullopt, path}};
            list << post;
            ids << post.id;
        }
        // The reference points into the queue's database. It stays good until the queue is handed
        // to the services below, and all the filling is done before that.
        Database& db = queue->direct();
        db.upsert(list);
        db.createBoard(board);
        // With no posts the board still exists but has no members, which is the case the empty
        // board test needs.
        if (!ids.isEmpty())
            db.addToBoard(board.id, ids);
        AppState::Services services;
        services.store = std::move(queue);
        makeState(std::move(services));
    }

    // The model answers (with a failure) only when the test releases it, once per attempt.
    void holdTheModelBack()
    {
        model->setAvailability(LanguageModel::Availability::available);
        // The answer blocks whichever thread asks the model, so a test must release one permit for
        // each attempt or that thread stays stuck in acquire().
        model->setFallback([this](const FakeLanguageModel::Call&) -> FakeLanguageModel::Answer {
            release.acquire();
            return LanguageModelError::failure(QStringLiteral("late"));
        });
    }

    // The sheet has no parent, so the returned pointer is its only owner and a test can delete it
    // at a chosen moment.
    std::unique_ptr<BriefSheet> openSheet()
    {
        // The constructor is given no board, so the state must name it first.
        state->setBriefBoard(board);
        auto sheet = std::make_unique<BriefSheet>(*state, nullptr, model);
        sheet->show();
        return sheet;
    }

    TempFolder folder;
    // The name also gives the export folder, "summer-ui-kit-brief", and the third field comes back
    // as the curation prompt in brief.md.
    Board board{QStringLiteral("b1"), QStringLiteral("Summer UI Kit"), QStringLiteral("warm kits"), {}};
    std::shared_ptr<FakeLanguageModel> model;
    QSemaphore release;
};

}   // namespace

// openLibrary() is not called, so no members or brief can arrive: the sheet must stay on its
// loading page with both buttons off.
TEST_F(BriefSheetTest, WithoutALibraryItKeepsWorking)
{
    auto sheet = openSheet();
    EXPECT_EQ(sheet->size(), QSize(520, 560));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Design Brief — Summer UI Kit"));
    EXPECT_EQ(sheet->subtitleLabel()->text(), QStringLiteral("0") + subtitleTail);
    EXPECT_EQ(sheet->titleLabel()->textFormat(), Qt::PlainText);
    // Runs the event loop for a moment, so that a load that wrongly finished would show up in the
    // checks below.
    QTest::qWait(50);
    EXPECT_TRUE(sheet->loading());
    EXPECT_EQ(sheet->contentPage(), 0);
    EXPECT_FALSE(sheet->copyButton()->isEnabled());
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    render(*sheet, QStringLiteral("brief-loading-light"));
}

TEST_F(BriefSheetTest, ShowsTheBriefAndCopiesColoursAndMarkdown)
{
    openLibrary(6);
    model->setAvailability(LanguageModel::Availability::available);
    // One answer is queued and one call is expected further down: a good first answer must not
    // lead to a second request.
    model->queue(QJsonObject{{QStringLiteral("styleKeywords"), QStringLiteral("bold, warm, editorial")},
                             {QStringLiteral("typography"), QStringLiteral("Heavy <b>grotesk</b> headlines.")},
                             {QStringLiteral("layout"), QStringLiteral("Big blocks of colour.")},
                             {QStringLiteral("mood"), QStringLiteral("Sunny.")},
                             {QStringLiteral("generationPrompt"), QStringLiteral("A warm editorial poster.")}});
    auto sheet = openSheet();
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
    EXPECT_EQ(sheet->members().size(), 6);
    EXPECT_EQ(sheet->subtitleLabel()->text(), QStringLiteral("6") + subtitleTail);
    EXPECT_EQ(sheet->contentPage(), 1);
    EXPECT_TRUE(sheet->copyButton()->isEnabled());
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    // Six single-colour photos give six entries. This must hold before palette[1] is read.
    ASSERT_EQ(sheet->brief()->palette.size(), 6);
    // The model's text is shown as it came, never read as markup.
    EXPECT_EQ(sheet->markdownView()->toPlainText(), sheet->brief()->markdown);
    EXPECT_TRUE(sheet->markdownView()->toPlainText().contains(QStringLiteral("Heavy <b>grotesk</b> headlines.")));
    EXPECT_EQ(model->calls().size(), 1);
    EXPECT_TRUE(model->calls()[0].prompt.startsWith(QStringLiteral("Moodboard name: Summer UI Kit\n\n")));

    const QList<QWidget*> swatches = sheet->swatches();
    ASSERT_EQ(swatches.size(), 6);
    // The second swatch must copy the second palette entry, so this also checks that swatches keep
    // the palette's order.
    QTest::mouseClick(swatches[1], Qt::LeftButton, {}, QPoint(20, 20));
    const QString hex = sheet->brief()->palette[1];
    EXPECT_EQ(platform.copiedTexts, QStringList{hex});
    // toastTexts() joins a toast's symbol and its text with "|".
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("paintpalette|") + hex + QStringLiteral(" copied")});

    QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
    EXPECT_EQ(platform.copiedTexts.last(), sheet->brief()->markdown);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("doc.on.doc|Brief copied as Markdown"));

    render(*sheet, QStringLiteral("brief-light"));
    useDark();
    render(*sheet, QStringLiteral("brief-dark"));
}

// The model is not configured here, so loading ends with the brief assembled without it. That
// brief can be copied, but without members there is nothing to export.
TEST_F(BriefSheetTest, AnEmptyBoardGetsABriefButNoExport)
{
    openLibrary(0);
    auto sheet = openSheet();
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
    EXPECT_TRUE(sheet->members().isEmpty());
    EXPECT_TRUE(sheet->copyButton()->isEnabled());
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    EXPECT_EQ(
        sheet->brief()->markdown,
        QStringLiteral("# Moodboard: Summer UI Kit\n\n_(AI brief unavailable — assembled from visual analysis.)_\n"));
    EXPECT_TRUE(sheet->swatches().isEmpty());
}

TEST_F(BriefSheetTest, ExportsFromTheMembersEvenBeforeTheBrief)
{
    openLibrary(2);
    holdTheModelBack();
    auto sheet = openSheet();
    // Waits for the members and not for the end of loading, which cannot come while the model is
    // held.
    ASSERT_TRUE(waitUntil([&] { return sheet->members().size() == 2; }));
    EXPECT_TRUE(sheet->loading());
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    EXPECT_FALSE(sheet->copyButton()->isEnabled());

    TempFolder out;
    // The folder must be queued before the click: the export asks for it and writes its files
    // within the click, and brief.md is read straight after.
    platform.chooseFolderAnswers.push_back(out.path());
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    const QByteArray brief = readFile(out.filePath(QStringLiteral("summer-ui-kit-brief/brief.md")));
    // No brief has arrived, so the curation prompt is followed directly by the references. An
    // image is named by its position and its author's handle: the first by alice is 01-alice.png.
    EXPECT_TRUE(brief.startsWith(
        "# Moodboard: Summer UI Kit\n\n**Curation prompt:** warm kits\n\n## References\n\n### images/01-alice.png\n"));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("square.and.arrow.up|Exported 2 images + brief.md")});

    // Closed before the brief arrives: the late brief is dropped.
    sheet->reject();
    // Two permits, because a failed answer is followed by a second attempt.
    release.release(2);
    QTest::qWait(100);
    EXPECT_FALSE(sheet->brief());
    EXPECT_TRUE(sheet->loading());
}

// Checks only the names listed here, so a symbol newly used by a sheet has to be added by hand.
TEST_F(BriefSheetTest, EverySymbolOfTheBoardSheetsIsDrawnFromTheIconMap)
{
    for (const char* symbol :
         {"wand.and.stars", "xmark.circle.fill", "doc.on.doc", "square.and.arrow.up", "paintpalette",
          "chevron.up.chevron.down", "exclamationmark.triangle", "rectangle.3.group"})
        EXPECT_TRUE(IconMap::isKnown(QString::fromLatin1(symbol))) << symbol;
}

TEST_F(BriefSheetTest, ASheetDeletedWhileTheBriefIsWrittenDropsIt)
{
    openLibrary(1);
    holdTheModelBack();
    auto sheet = openSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->members().size() == 1; }));
    // The model is still waiting for its permit at this point, so its answers come after the sheet
    // is gone.
    sheet.reset();   // as the window does when the sheet closes
    release.release(2);
    // The second call shows that both attempts ran without the sheet. The short wait after it lets
    // the result be delivered, where a callback still using the deleted sheet would do harm.
    ASSERT_TRUE(waitUntil([&] { return model->calls().size() == 2; }));
    QTest::qWait(50);
    // The failure must not be reported to a user who has already closed the sheet.
    EXPECT_TRUE(state->toasts().isEmpty());
}
