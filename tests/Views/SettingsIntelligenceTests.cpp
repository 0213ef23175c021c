/*
 * Drives the Intelligence tab of a real settings window and checks its lines, fields and stored
 * keys. Most tests set up settings or model files first, open the pane, then play the user through
 * widget signals and play the slow services through scripted answers, given by hand and in any
 * order. The pane takes its answers asynchronously, so tests note a counter or call index, trigger
 * a refresh, answer it and wait for the pane to have taken it. The last test swaps the scripted
 * availability for the application's own model against a fake server that stalls.
 */
#include "Views/SettingsFixture.h"

#include "Platform/SettingsStore.h"
#include "support/FakeModelServer.h"

#include "Intelligence/Classifier.h"
#include "Intelligence/VisionBackend.h"
#include "Views/Settings/IntelligenceSettingsPane.h"
#include "Views/Settings/SettingsText.h"
#include "Views/Settings/VisionModelDownloadRow.h"

#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {
namespace {

using namespace tallowpin::test;
using Availability = LanguageModel::Availability;
using Phase = ModelDownloader::Phase;

// No window is opened in SetUp. Each test first writes the keys, posts or model files it needs and
// then calls openPane, so the pane meets them already in place.
class SettingsIntelligenceTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // Needed before any window exists, because makeWindow dereferences `state`.
        makeOperatingState();
    }

    // The reference belongs to the current window: another openPane, makeWindow or makeDownloader
    // destroys that pane. With `realVisionStatus` the scripted backend line is left out of the
    // services, and `visionStatus` then counts no calls.
    IntelligenceSettingsPane& openPane(bool realVisionStatus = false)
    {
        makeWindow(realVisionStatus);
        openTab(QStringLiteral("Intelligence"));
        return *window->intelligence();
    }

    // Waits up to 20 seconds. The assertion is fatal only to this helper, so after a timeout the
    // failure is recorded and the calling test still runs on.
    static void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(waitUntil(done, 20000)); }
};

TEST_F(SettingsIntelligenceTest, AFreshInstallShowsItsDefaultsAndOffAfterTheFirstRefresh)
{
    // The backend line comes from the real status here while availability stays scripted, which is
    // why the first settles on "Off" by itself and the second stays at "Checking…" until the test
    // answers.
    IntelligenceSettingsPane& pane = openPane(true);
    EXPECT_TRUE(pane.classifySwitch()->isChecked());
    EXPECT_FALSE(pane.visionSwitch()->isChecked());
    EXPECT_FALSE(pane.visionRowsShown());
    // Both counts are waited for, since the two refreshes are separate and may finish in either
    // order.
    waitFor([&] { return pane.countAnswers() >= 1 && pane.statusAnswers() >= 1; });
    EXPECT_EQ(pane.examplesLine()->text(), QStringLiteral("0 examples"));
    EXPECT_EQ(pane.backendLine()->text(), QStringLiteral("Off"));
    EXPECT_EQ(pane.availabilityLine()->text(), QStringLiteral("Checking\u2026"));
    availability.answerLast(Availability::notConfigured);
    waitFor([&] { return pane.availabilityAnswers() >= 1; });
    EXPECT_EQ(pane.availabilityLine()->text(),
              QStringLiteral("No language model is set up: enter a model server and a model below"));

    pane.classifySwitch()->click();
    EXPECT_FALSE(state->aiEnabled());
}

// The status lines keep room for two lines from the start: an answer that wraps moves nothing below
// it. And the vision model picker's text ends in "…" when the box is too narrow for it.
TEST_F(SettingsIntelligenceTest, AStatusThatWrapsMovesNoFieldAndANarrowPickerEndsInAnEllipsis)
{
    // The model picker and the program field are among the rows shown only while vision is on, so
    // their positions can be measured only after this.
    state->setVisionEnabled(true);
    IntelligenceSettingsPane& pane = openPane(true);
    settle(120);
    // Tops are taken in the pane's coordinates, not the parent's, so a shift of any container in
    // between would show as well.
    const int serverTop = pane.serverField()->mapTo(&pane, QPoint()).y();
    const int modelTop = pane.modelPicker()->mapTo(&pane, QPoint()).y();
    const int programTop = pane.programField()->mapTo(&pane, QPoint()).y();
    const QString longLine =
        QStringLiteral("The language model server answered, but the model named here is not one it has.");
    // The text is set straight on the labels, past any refresh, so the only thing that changes
    // between the two measurements is its length.
    pane.availabilityLine()->setText(longLine);
    pane.backendLine()->setText(longLine);
    settle(120);
    // Whole line heights at the label's present width. This guards the test: if the text fitted on
    // one line, the unmoved fields below would prove nothing.
    const int lines = pane.availabilityLine()->heightForWidth(pane.availabilityLine()->width())
        / pane.availabilityLine()->fontMetrics().lineSpacing();
    ASSERT_EQ(lines, 2);
    EXPECT_EQ(pane.serverField()->mapTo(&pane, QPoint()).y(), serverTop);
    EXPECT_EQ(pane.modelPicker()->mapTo(&pane, QPoint()).y(), modelTop);
    EXPECT_EQ(pane.programField()->mapTo(&pane, QPoint()).y(), programTop);

    // Drawn narrow, the picker shows its text cut with an ellipsis: the same picture as the cut text.
    QComboBox& picker = *pane.modelPicker();
    // Narrow enough that the current model's text can't fit; the check that `cut` differs from the
    // full text fails if a shorter label ever makes this untrue.
    picker.setFixedWidth(150);
    settle();
    // Paints the picker into a transparent image of its own size, so two states of it can be
    // compared pixel by pixel.
    const auto drawn = [&] {
        QImage image(picker.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        picker.render(&image);
        return image;
    };
    // Taken while the item still holds its full text; the second picture is taken after the item
    // is replaced by the cut text.
    const QImage shown = drawn();
    QStyleOptionComboBox option;
    // The style needs the picker's own state and size to tell how much width is left for text
    // beside the arrow; that width decides where the expected text is cut.
    option.initFrom(&picker);
    option.currentText = picker.currentText();
    const QRect field =
        picker.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &picker);
    const QString cut = picker.fontMetrics().elidedText(picker.currentText(), Qt::ElideRight, field.width());
    ASSERT_NE(cut, picker.currentText());
    ASSERT_TRUE(cut.endsWith(QChar(0x2026)));
    // With the already cut text as the item there is nothing left to shorten, so an equal picture
    // means that the picker had cut the full text at the same place.
    picker.setItemText(picker.currentIndex(), cut);
    EXPECT_EQ(drawn(), shown);
}

TEST_F(SettingsIntelligenceTest, EachAvailabilityHasItsLineNamingTheModelAndTheServer)
{
    // Written before the pane opens, since the expected lines quote this model and this server.
    SettingsKeys::write(SettingsKeys::textModel, QStringLiteral("qwen3:8b"));
    SettingsKeys::write(SettingsKeys::textModelBase, QStringLiteral("http://127.0.0.1:11434"));
    struct Case {
        std::optional<Availability> availability;   // nothing: the probe was abandoned
        QString line;
    };
    const Case cases[] = {
        {Availability::available, QStringLiteral("Language model \u201Cqwen3:8b\u201D is available")},
        {Availability::notConfigured,
         QStringLiteral("No language model is set up: enter a model server and a model below")},
        {Availability::noServer, QStringLiteral("No model server answers at http://127.0.0.1:11434")},
        {Availability::modelNotFound, QStringLiteral("The model server has no model \u201Cqwen3:8b\u201D")},
        {std::nullopt, QStringLiteral("The language model is unavailable")},
    };
    IntelligenceSettingsPane& pane = openPane();
    // Leaving the tab and coming back starts a new probe in each round. The probe from openPane is
    // never answered; answerLast and the abandoned index both go to the newest call.
    for (const Case& c : cases) {
        openTab(QStringLiteral("About"));
        openTab(QStringLiteral("Intelligence"));
        // Counted before the answer is given, so the wait ends on this round's answer and not on
        // an earlier one. An abandoned probe counts as an answer too.
        const int before = pane.availabilityAnswers();
        if (c.availability)
            availability.answerLast(*c.availability);
        else
            availability.abandon(availability.asked() - 1);
        waitFor([&] { return pane.availabilityAnswers() > before; });
        EXPECT_EQ(pane.availabilityLine()->text(), c.line);
    }
}

TEST_F(SettingsIntelligenceTest, TheServerRowsWriteTheirKeysAndProbeAgainOnlyOnAChange)
{
    IntelligenceSettingsPane& pane = openPane();
    EXPECT_EQ(pane.serverField()->text(), QStringLiteral("http://127.0.0.1:11434"));
    EXPECT_EQ(pane.kindPicker()->currentText(), QStringLiteral("Ollama"));
    // Baseline after the probe made on opening; the checks below count only what the edits add.
    const int asked = availability.asked();
    emit pane.serverField()->editingFinished();   // nothing changed
    EXPECT_EQ(availability.asked(), asked);

    // setText emits no editingFinished, so the server edit is still pending when the model field
    // reports its own. That one signal stores both fields, the server without its surrounding
    // spaces.
    pane.serverField()->setText(QStringLiteral(" http://127.0.0.1:8080 "));
    pane.textModelField()->setText(QStringLiteral("llama3"));
    emit pane.textModelField()->editingFinished();
    pane.kindPicker()->setCurrentIndex(1);
    // setCurrentIndex alone doesn't emit `activated`, which Qt keeps for a choice by the user, so
    // the test emits it.
    emit pane.kindPicker()->activated(1);
    EXPECT_EQ(SettingsKeys::readTextOr(SettingsKeys::textModelBase), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(SettingsKeys::readTextOr(SettingsKeys::textModel), QStringLiteral("llama3"));
    EXPECT_EQ(SettingsKeys::readTextOr(SettingsKeys::textModelFlavor), QStringLiteral("openai"));
    // Three settings changed but only two signals were sent, one for the text fields and one for
    // the kind, and each led to one probe.
    EXPECT_EQ(availability.asked(), asked + 2);
    availability.answerLast(Availability::noServer);
    waitFor([&] { return pane.availabilityAnswers() >= 1; });
    EXPECT_EQ(pane.availabilityLine()->text(), QStringLiteral("No model server answers at http://127.0.0.1:8080"));
}

TEST_F(SettingsIntelligenceTest, TheRefreshStartedLastWinsOverASlowerOlderOne)
{
    state->setVisionEnabled(true);
    IntelligenceSettingsPane& pane = openPane();
    EXPECT_TRUE(pane.visionRowsShown());
    const int shown = visionStatus.asked() - 1;   // the refresh of the pane's appearance
    pane.visionSwitch()->click();                 // off: a second refresh
    EXPECT_FALSE(pane.visionRowsShown());
    // Must hold before the indexes below are used: `shown` is the older call and `shown + 1` the
    // newer. With one call at opening these are 0 and 1, and the count is 2.
    ASSERT_EQ(visionStatus.asked(), shown + 2);
    EXPECT_EQ(pane.backendLine()->text(), QStringLiteral("Checking\u2026"));   // kept until an answer

    visionStatus.answer(shown + 1, QStringLiteral("Off"));
    waitFor([&] { return pane.statusAnswers() >= 1; });
    // The older call answers after the newer one, with a text that would be plainly visible if the
    // pane took it.
    visionStatus.answer(shown, QStringLiteral("Using Ollama (external) \u00B7 qwen3-vl:4b"));
    // A dropped answer gives no event to wait for, so a fixed pause lets it arrive before the line
    // is checked.
    settle();
    EXPECT_EQ(pane.backendLine()->text(), QStringLiteral("Off"));

    // Back on: the rows return with the stored model marked.
    pane.visionSwitch()->click();
    EXPECT_TRUE(state->visionEnabled());
    EXPECT_TRUE(pane.visionRowsShown());
    EXPECT_EQ(pane.modelPicker()->currentData().toString(), QStringLiteral("qwen3-vl:4b"));
    EXPECT_EQ(pane.backendLine()->text(), QStringLiteral("Off"));
    visionStatus.answerLast(QStringLiteral("Model not downloaded yet"));
    waitFor([&] { return pane.backendLine()->text() == QStringLiteral("Model not downloaded yet"); });
    // The row shows one form at a time, and a test recognises it as the parent widget of a control
    // that sits on it.
    EXPECT_EQ(pane.downloadRow()->currentForm(), pane.downloadRow()->downloadButton()->parentWidget());
    EXPECT_EQ(pane.downloadRow()->downloadButton()->text(), QStringLiteral("Download embedded model (~3.4 GB)"));
}

TEST_F(SettingsIntelligenceTest, ChoosingTheLargerModelWhileTheSmallerIsOnDiskOffersItsDownload)
{
    state->setVisionEnabled(true);
    placeModelFiles(QStringLiteral("qwen3-vl:4b"));
    // The downloader from SetUp was built over an empty folder. A new one finds the files and
    // starts out completed; the window has to be opened after this, as makeDownloader drops any
    // window that points to the old one.
    makeDownloader();
    ASSERT_EQ(downloader->phase(), Phase::completed());
    IntelligenceSettingsPane& pane = openPane();
    VisionModelDownloadRow& row = *pane.downloadRow();
    EXPECT_EQ(row.currentForm(), row.deleteButton()->parentWidget());
    EXPECT_EQ(row.downloadedLine()->text(), QStringLiteral("Downloaded"));
    QStringList labels;
    for (int i = 0; i < pane.modelPicker()->count(); ++i)
        labels.append(pane.modelPicker()->itemText(i));
    EXPECT_EQ(labels.value(0),
              VisionBackend::modelOptions()[0].label + QStringLiteral(" \u00B7 ")
                  + VisionBackend::modelOptions()[0].detail);

    const int asked = visionStatus.asked();
    const int eight = pane.modelPicker()->findData(QStringLiteral("qwen3-vl:8b"));
    ASSERT_GE(eight, 0);
    pane.modelPicker()->setCurrentIndex(eight);
    emit pane.modelPicker()->activated(eight);
    EXPECT_EQ(SettingsKeys::readTextOr(SettingsKeys::visionModel), QStringLiteral("qwen3-vl:8b"));
    // Counted by the stopServer callback in the fixture: changing the model stops the running
    // server once.
    EXPECT_EQ(serverStops, 1);
    // The files are still there, but their marker names the 4b model, so for the 8b one nothing
    // counts as downloaded.
    EXPECT_EQ(downloader->phase(), Phase::idle());
    EXPECT_EQ(row.currentForm(), row.downloadButton()->parentWidget());
    EXPECT_EQ(row.downloadButton()->text(), QStringLiteral("Download embedded model (~6.2 GB)"));
    // Exactly one more request, although the choice and the downloader's phase both changed.
    EXPECT_EQ(visionStatus.asked(), asked + 1);

    // Back to the model on disk: downloaded again.
    pane.chooseModel(QStringLiteral("qwen3-vl:4b"));
    // Choosing another model deleted nothing, so the row needs no new download to offer deletion
    // again.
    EXPECT_EQ(row.currentForm(), row.deleteButton()->parentWidget());
}

TEST_F(SettingsIntelligenceTest, AnIdOutsideTheCatalogueMarksNoRowAndCosts3Point4)
{
    SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("llava:13b"));
    state->setVisionEnabled(true);
    IntelligenceSettingsPane& pane = openPane();
    // -1 is Qt's index for no selection. The stored id stays out of the list, and the download
    // button falls back to the size shown for the 4b model.
    EXPECT_EQ(pane.modelPicker()->currentIndex(), -1);
    EXPECT_EQ(pane.downloadRow()->downloadButton()->text(), QStringLiteral("Download embedded model (~3.4 GB)"));
}

TEST_F(SettingsIntelligenceTest, TheRowShowsEachPhaseAndRetryPassesThroughPreparing)
{
    state->setVisionEnabled(true);
    IntelligenceSettingsPane& pane = openPane();
    VisionModelDownloadRow& row = *pane.downloadRow();

    struct Case {
        qint64 done;
        qint64 total;
        QString percent;
        int bar;   // of 1000
    };
    // Shares are rounded down: 1023 of 1024 is 99.9 percent, shown as 99% and 999 of 1000, so the
    // row doesn't claim to be full early. With a total of 0 there is nothing to divide by: no
    // bytes give 0%, any bytes give 100%.
    const Case cases[] = {{512, 1024, "50%", 500}, {0, 0, "0%", 0}, {1, 0, "100%", 1000}, {1023, 1024, "99%", 999}};
    for (const Case& c : cases) {
        row.display(Phase::downloading(c.done, c.total));
        EXPECT_EQ(row.currentForm(), row.cancelButton()->parentWidget());
        EXPECT_EQ(row.percentLine()->text(), c.percent) << c.done << "/" << c.total;
        EXPECT_EQ(row.progressBar()->value(), c.bar) << c.done << "/" << c.total;
    }

    // A name the registry cannot be asked for fails at once; Retry starts afresh through "Preparing".
    SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("Not A Name!"));
    QList<QWidget*> forms;
    // Records the form at every phase change, so forms that are gone again before the test can
    // look are still seen. Qt calls slots in the order of connection, and this one comes after
    // those made while the pane was built.
    QObject::connect(downloader.get(), &ModelDownloader::phaseChanged, &row, [&] { forms.append(row.currentForm()); });
    row.downloadButton()->click();
    waitFor([&] { return downloader->phase().kind == Phase::Kind::failed; });
    EXPECT_EQ(row.currentForm(), row.retryButton()->parentWidget());
    EXPECT_TRUE(row.failureLine()->text().startsWith(QStringLiteral("Download failed: ")))
        << row.failureLine()->text().toStdString();
    // Drops the forms of the first attempt, so that index 0 is the first change caused by Retry.
    forms.clear();
    row.retryButton()->click();
    waitFor([&] { return downloader->phase().kind == Phase::Kind::failed; });
    // Guards the indexes below: back to idle, preparing and failed make three changes at least.
    ASSERT_GE(forms.size(), 3);
    EXPECT_EQ(forms[0], row.downloadButton()->parentWidget());   // cancelled
    EXPECT_EQ(forms[1], row.preparingLine()->parentWidget());    // started again
    EXPECT_EQ(row.preparingLine()->text(), QStringLiteral("Preparing download\u2026"));
    EXPECT_EQ(forms.last(), row.retryButton()->parentWidget());
}

TEST_F(SettingsIntelligenceTest, TheExampleCountIsReadAtEveryShowAndTheButtonsNeedAStore)
{
    store({post(QStringLiteral("a"), 1), post(QStringLiteral("b"), 2), post(QStringLiteral("c"), 3)});
    tree({make(QStringLiteral("design"), 1)});
    struct Case {
        QStringList manual;
        QString line;
    };
    // The rounds build on each other in one store. The third files "a" again and adds "b", and the
    // line says 2, so an example is counted per post and not per filing.
    const Case cases[] = {{{}, "0 examples"}, {{"a"}, "1 example"}, {{"a", "b"}, "2 examples"}};
    IntelligenceSettingsPane& pane = openPane();
    for (const Case& c : cases) {
        for (const QString& id : c.manual)
            file(id, QStringLiteral("design"), QStringLiteral("manual"), 1.0);
        // Taken before the tab is left, so the wait is for the count read on the coming show and
        // not for one already displayed.
        const int before = pane.countAnswers();
        openTab(QStringLiteral("About"));
        openTab(QStringLiteral("Intelligence"));
        waitFor([&] { return pane.countAnswers() > before; });
        EXPECT_EQ(pane.examplesLine()->text(), c.line);
    }
    EXPECT_EQ(pane.lowConfidenceButton()->toolTip(),
              QStringLiteral("Re-runs only weakly categorized bookmarks (e.g. ones classified while the AI was "
                             "unavailable). Confident results stay put."));

    // Without a store: 0 examples, and the buttons do nothing.
    makeState();
    // This replaces the window, so `pane` is dangling from here on and only `bare` may be used.
    IntelligenceSettingsPane& bare = openPane();
    waitFor([&] { return bare.countAnswers() >= 1; });
    EXPECT_EQ(bare.examplesLine()->text(), QStringLiteral("0 examples"));
    bare.lowConfidenceButton()->click();
    bare.reclassifyAllButton()->click();
    settle();
    // A toast would show that a button had started something.
    EXPECT_TRUE(state->toasts().isEmpty());
}

TEST_F(SettingsIntelligenceTest, TheLlamaServerFieldKeepsAbsolutePathsAndSaysWhatIsWrong)
{
    state->setVisionEnabled(true);
    TempFolder programs;
    // A newly created file has no execute permission, which makes it a path that exists but can't
    // be run.
    QFile plain(programs.filePath("not-a-program"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    IntelligenceSettingsPane& pane = openPane();
    ASSERT_TRUE(pane.visionRowsShown());
    EXPECT_TRUE(pane.programField()->isVisible());
    EXPECT_TRUE(pane.programField()->text().isEmpty());
    EXPECT_FALSE(pane.programProblemLine()->isVisible());

    struct Case {
        const char* name;
        QString typed;
        std::optional<QString> stored;
        QString problem;
    };
    // Only a relative path is refused. A full path is stored even when no program is there, with
    // the problem shown beside it, and an empty field is valid and stores nothing.
    const Case cases[] = {
        {"a relative path is not kept", QStringLiteral("bin/llama-server"), std::nullopt,
         QStringLiteral("Enter the full path of the program, starting with /.")},
        {"a file that is not executable is kept and named", plain.fileName(), plain.fileName(),
         QStringLiteral("No executable program at this path.")},
        {"the program", fakeLlamaServerPath(), fakeLlamaServerPath(), QString()},
        {"an empty field goes back to the program beside the application", QString(), std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored, so the value read below can come only from this
        // case.
        SettingsKeys::remove(SettingsKeys::llamaServerPath);
        // Taken per case: the relative path must ask for nothing, while the other three cases, the
        // empty field included, must ask again.
        const int asked = visionStatus.asked();
        pane.programField()->setText(c.typed);
        emit pane.programField()->editingFinished();
        EXPECT_EQ(SettingsStore::text(QStringLiteral("llamaServerPath")), c.stored);
        EXPECT_EQ(pane.programProblemLine()->text(), c.problem);
        EXPECT_EQ(pane.programProblemLine()->isVisible(), !c.problem.isEmpty());
        // A kept path asks for the backend line again.
        EXPECT_EQ(visionStatus.asked() > asked, c.stored.has_value() || c.typed.isEmpty());
    }

    // The file panel fills the field and stores the choice.
    platform.openFileAnswers.push_back(fakeLlamaServerPath());
    // The fake platform hands out the queued answer in place of a real file panel, so an answer
    // has to be queued before each click.
    pane.chooseProgramButton()->click();
    ASSERT_EQ(platform.openFileRequests.size(), 1);
    EXPECT_EQ(pane.programField()->text(), fakeLlamaServerPath());
    EXPECT_EQ(SettingsStore::text(QStringLiteral("llamaServerPath")), fakeLlamaServerPath());
    // A cancelled panel changes nothing.
    platform.openFileAnswers.push_back(std::nullopt);
    pane.chooseProgramButton()->click();
    EXPECT_EQ(SettingsStore::text(QStringLiteral("llamaServerPath")), fakeLlamaServerPath());
}

TEST_F(SettingsIntelligenceTest, EveryPhaseChangeOfTheDownloaderRefreshesTheBackendLine)
{
    state->setVisionEnabled(true);
    IntelligenceSettingsPane& pane = openPane();
    visionStatus.answerLast(QStringLiteral("Model not downloaded yet"));
    waitFor([&] { return pane.backendLine()->text() == QStringLiteral("Model not downloaded yet"); });

    // The files arrive: the phase turns to completed and the line is asked again.
    const int asked = visionStatus.asked();
    // The marker must name the model in use, here the default one, or the files wouldn't count as
    // its download. Placing them changes no phase yet; refreshForModelChange makes the downloader
    // look again.
    placeModelFiles(QStringLiteral("qwen3-vl:4b"));
    downloader->refreshForModelChange();
    ASSERT_EQ(downloader->phase().kind, Phase::Kind::completed);
    // Any number of new requests will do, as long as the phase change caused at least one.
    EXPECT_GT(visionStatus.asked(), asked);
    visionStatus.answerLast(QStringLiteral("llama-server not found"));
    waitFor([&] { return pane.backendLine()->text() == QStringLiteral("llama-server not found"); });
}

}   // namespace
}   // namespace tallowpin

namespace tallowpin {
namespace {

// A model server that lists the model but takes every request and never answers it: once the classifier
// has given up on it (two posts whose every attempt ran out of time), the status the pane reads from the
// application's own model says that the model is unavailable, and why, while the pane stays open.
TEST_F(SettingsIntelligenceTest, AModelTheClassifierGaveUpOnIsReportedUnavailableInThePane)
{
    // Answers normally at first, so the pane can report the model as available before the delay is
    // switched on.
    FakeModelServer hung;
    hung.setModels({QStringLiteral("llama3.2")});
    SettingsKeys::write(SettingsKeys::textModelBase, hung.base());
    SettingsKeys::write(SettingsKeys::textModelFlavor, QStringLiteral("ollama"));
    SettingsKeys::write(SettingsKeys::textModel, QStringLiteral("llama3.2"));
    // The pane asks the application's own model, as it does outside the tests.
    SettingsServices own = services();
    // An empty function makes the pane fall back to the application's own model. makeWindow always
    // passes the scripted one, so the window is built by hand here.
    own.availability = nullptr;
    window = std::make_unique<SettingsWindow>(*state, own);
    window->show();
    openTab(QStringLiteral("Intelligence"));
    IntelligenceSettingsPane& pane = *window->intelligence();
    waitFor([&] {
        return pane.availabilityLine()->text() == QStringLiteral("Language model \u201Cllama3.2\u201D is available");
    });

    // A minute per reply against a budget of 600 ms per post: no attempt can be answered in time.
    hung.setChatDelayMs(60'000);
    Classifier::Models models;
    // The same model object that the pane reads its status from. A separate one would give up on
    // its own and the pane would never learn of it.
    models.language = state->processServices().language;
    models.modelBudget = std::chrono::milliseconds(600);   // per post, all attempts together
    LearningPromptContext learning;
    learning.deferVisionRoot = true;
    learning.deferVisionRefine = true;
    Bookmark post;
    post.id = QStringLiteral("1");
    post.text = QStringLiteral("A post about type design.");
    // Each round is one post that uses up its whole budget; the limit is taken from LanguageModel,
    // so the test follows it if it changes.
    for (int i = 0; i < LanguageModel::timedOutJobsLimit; ++i) {
        const std::optional<Classification> filed =
            QtConcurrent::run([&] {
                // Runs on a pool thread while result() blocks this one until it is done, which
                // also keeps the locals captured by reference alive.
                return Classifier::classifyWithModel(post, Category::defaults(), learning, models);
            }).result();
        EXPECT_FALSE(filed) << i;
    }
    const QString unavailable =
        QStringLiteral("Language model \u201Cllama3.2\u201D is unavailable: the model server at ") + hung.base()
        + QStringLiteral(" did not answer in time");
    // The tab isn't reopened and nothing is clicked, so the new line has to reach the open pane by
    // itself.
    waitFor([&] { return pane.availabilityLine()->text() == unavailable; });
    EXPECT_EQ(SettingsText::availabilityLine(LanguageModel::Availability::notAnswering, QStringLiteral("llama3.2"),
                                             hung.base()),
              unavailable);
}

}   // namespace
}   // namespace tallowpin
