/*
 * Checks the player model and its control bar against a fake player, and the Qt backend on a real
 * clip. News from the player reaches the model late: tick and the end of playback only queue their
 * handling, so a test turns the event loop before it looks. Commands go the other way at once, and
 * the fake records the seeks, volume writes and play calls it gets. The bar shows the model's
 * state and sends clicks and slider moves back through the model, so the tests can watch both
 * sides of it.
 */
#include "Desktop/QtPlayerBackend.h"
#include "Views/Motion.h"
#include "Views/Viewer/PlayerModel.h"
#include "Views/Viewer/VideoControlBar.h"
#include "Views/Components/SymbolButton.h"
#include "support/FakePlayerBackend.h"
#include "support/TestSupport.h"
#include "support/TestVideos.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tallowpin::test {
namespace {

// A model over a fake player that already knows its length (one reading taken).
struct PlayerRig {
    // Not owned: the model takes over the backend, so this pointer is good only as long as the
    // model lives.
    FakePlayerBackend* player = nullptr;
    std::unique_ptr<PlayerModel> model;

    explicit PlayerRig(bool loops = false, double length = 10, double volume = 1.0)
    {
        auto backend = std::make_unique<FakePlayerBackend>(QUrl(QStringLiteral("https://video.example/a.mp4")));
        // Length and volume are set before the model is made, because the model takes the volume
        // from the player as it starts and writes it back.
        backend->length = length;
        backend->volumeValue = volume;
        // Taken before the move below, which leaves backend empty.
        player = backend.get();
        model = std::make_unique<PlayerModel>(std::move(backend), loops);
        read();
    }
    // One periodic reading, handled on the later turn it waits for.
    void read()
    {
        // This only queues the reading; without the turn of the event loop after it the model
        // would still show its old values.
        model->tick();
        QCoreApplication::processEvents();
    }
    void at(double seconds)
    {
        player->time = seconds;
        read();
    }
};

TEST(VideoPlayerModel, StartsPlayingWithThePlayersVolumeWrittenBack)
{
    PlayerRig rig(false, 10, 0.4);
    EXPECT_TRUE(rig.model->isPlaying());
    EXPECT_TRUE(rig.player->playing);
    EXPECT_DOUBLE_EQ(rig.model->volume(), 0.4);
    ASSERT_FALSE(rig.player->volumeWrites.isEmpty());
    // The player takes its volume as a float, so the double 0.4 comes back with float precision.
    EXPECT_FLOAT_EQ(rig.player->volumeWrites.first(), 0.4f);
    // Setting the same volume again still reaches the player.
    rig.model->setVolume(0.4);
    // One write from the start and one from the call: an unchanged value is not skipped.
    EXPECT_EQ(rig.player->volumeWrites.size(), 2);
}

TEST(VideoPlayerModel, PlayNearTheEndStartsOverElsewhereResumes)
{
    struct Case {
        double pausedAt;
        bool startsOver;
    };
    // The length is 10 s. At 9.85, which leaves 0.15 s, play starts over; at 9.8, which leaves 0.2
    // s, it resumes, so the limit lies between the two.
    for (const Case& c : {Case{9.9, true}, Case{10.0, true}, Case{9.85, true}, Case{9.8, false}, Case{0.0, false}}) {
        SCOPED_TRACE(c.pausedAt);
        PlayerRig rig;
        rig.at(c.pausedAt);
        rig.model->togglePlay();
        EXPECT_FALSE(rig.model->isPlaying());
        EXPECT_FALSE(rig.player->playing);
        // Only seeks made by the second toggle, the one that plays, are to count.
        rig.player->seeks.clear();
        rig.model->togglePlay();
        EXPECT_TRUE(rig.model->isPlaying());
        EXPECT_TRUE(rig.player->playing);
        if (c.startsOver) {
            ASSERT_EQ(rig.player->seeks.size(), 1);
            EXPECT_DOUBLE_EQ(rig.player->seeks.first().first, 0.0);
        } else {
            EXPECT_TRUE(rig.player->seeks.isEmpty());
        }
    }
}

TEST(VideoPlayerModel, PlayBeforeTheLengthIsKnownNeverStartsOver)
{
    // With position and length both 0 the player would seem to stand at its end. An unknown length
    // has to be left out of that rule, or play would seek here.
    PlayerRig rig(false, 0);
    rig.model->togglePlay();
    rig.model->togglePlay();
    EXPECT_TRUE(rig.player->seeks.isEmpty());
}

TEST(VideoPlayerModel, TheEndLoopsOrStops)
{
    {
        PlayerRig rig(true);
        rig.player->reachEnd();
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.model->isPlaying());
        ASSERT_EQ(rig.player->seeks.size(), 1);
        EXPECT_DOUBLE_EQ(rig.player->seeks.first().first, 0.0);
        // One play call from the start and one after the seek back to the beginning.
        EXPECT_EQ(rig.player->playCalls, 2);
    }
    {
        PlayerRig rig(false);
        rig.player->reachEnd();
        // The end is handled on a later turn, not while the player tells it.
        EXPECT_TRUE(rig.model->isPlaying());
        QCoreApplication::processEvents();
        EXPECT_FALSE(rig.model->isPlaying());
        // A player that does not loop stays where it ended; the seek to zero waits for the next
        // play.
        EXPECT_TRUE(rig.player->seeks.isEmpty());
        // Play after the end starts from the beginning.
        rig.read();
        rig.model->togglePlay();
        ASSERT_EQ(rig.player->seeks.size(), 1);
        EXPECT_DOUBLE_EQ(rig.player->seeks.first().first, 0.0);
        EXPECT_TRUE(rig.model->isPlaying());
    }
}

TEST(VideoPlayerModel, ReadingsLeaveThePositionAloneWhileScrubbing)
{
    PlayerRig rig;
    rig.at(2.0);
    rig.model->setScrubbing(true);
    rig.model->scrub(6.5);
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 6.5);
    ASSERT_FALSE(rig.player->seeks.isEmpty());
    // The pair is the position and whether the seek is exact; scrubbing asks for exact ones.
    EXPECT_EQ(rig.player->seeks.last(), std::make_pair(6.5, true));
    rig.player->time = 2.2;   // playback moved on meanwhile
    rig.player->length = 12;
    rig.read();
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 6.5);
    EXPECT_DOUBLE_EQ(rig.model->duration(), 12);   // the length is still read
    rig.model->setScrubbing(false);
    rig.read();
    // The first reading after the scrub takes the player's own time again, even though it lies
    // behind the scrubbed position.
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 2.2);
}

TEST(VideoPlayerModel, AnUnknownLengthKeepsTheLastOne)
{
    PlayerRig rig(false, 10);
    // NaN fails every ordered comparison and infinity is greater than zero, so a plain test for a
    // positive or a non-positive length would let one of them through.
    for (double unknown :
         {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(unknown);
        rig.player->length = unknown;
        rig.read();
        EXPECT_DOUBLE_EQ(rig.model->duration(), 10);
    }
}

TEST(VideoPlayerModel, NothingChangesAfterTeardown)
{
    PlayerRig rig;
    rig.at(1.0);
    // A reading and an end already on their way when the model is torn down.
    rig.player->time = 5.0;
    rig.model->tick();
    rig.player->reachEnd();
    // The reading and the end are both still queued here, so stopping further ticks is not enough:
    // the queued handlers must find the model torn down and do nothing.
    rig.model->teardown();
    EXPECT_FALSE(rig.player->playing);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 1.0);
    EXPECT_TRUE(rig.model->isPlaying());   // the flag keeps its value
    // And one that comes later.
    rig.model->tick();
    rig.player->reachEnd();
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 1.0);
    EXPECT_TRUE(rig.player->seeks.isEmpty());
}

TEST(VideoPlayerModel, AReadingForAModelThatIsGoneDoesNothing)
{
    PlayerRig rig;
    rig.model->tick();
    // The queued reading outlives the model. From here on rig.player points to nothing as well, so
    // the rig's own helpers cannot be used.
    rig.model.reset();
    QCoreApplication::processEvents();   // must not touch the destroyed model
    // There is no state left to compare; the test is that the turn above runs through.
    SUCCEED();
}

TEST(VideoControlBarText, TimeStrings)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Seconds are rounded before they are split into minutes, so 59.5 becomes 60 and reads 1:00
    // and not 0:60. There is no hour field: 3725 = 62 × 60 + 5 reads 62:05. Negative and
    // non-finite values read as zero.
    for (const Case& c : {Case{-1, "0:00"}, Case{nan, "0:00"}, Case{inf, "0:00"}, Case{0, "0:00"}, Case{59.4, "0:59"},
                          Case{59.5, "1:00"}, Case{600, "10:00"}, Case{3725, "62:05"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(VideoControlBar::timeString(c.seconds), QString::fromLatin1(c.text));
    }
}

TEST(VideoControlBarText, VolumeSymbolsAndMute)
{
    struct Case {
        double volume;
        const char* symbol;
    };
    // The edges: 0.01 still counts as silent, and 0.5 already has the second wave.
    for (const Case& c :
         {Case{0, "speaker.slash.fill"}, Case{0.005, "speaker.slash.fill"}, Case{0.01, "speaker.slash.fill"},
          Case{0.011, "speaker.wave.1.fill"}, Case{0.49, "speaker.wave.1.fill"}, Case{0.5, "speaker.wave.2.fill"},
          Case{1, "speaker.wave.2.fill"}}) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(VideoControlBar::volumeSymbol(c.volume), QString::fromLatin1(c.symbol));
    }
    // A tiny volume goes to silence first, then to full volume, not back to where it was.
    EXPECT_EQ(VideoControlBar::mutePressed(0.005), 0.0);
    EXPECT_EQ(VideoControlBar::mutePressed(0.0), 1.0);
    EXPECT_EQ(VideoControlBar::mutePressed(0.3), 0.0);
}

class VideoControlBarTest : public ::testing::Test {
protected:
    // The switch is shared by the whole process. Off, the bar's changes can be checked without
    // waiting for an animation; TearDown turns it on again for the tests that follow.
    void SetUp() override { Motion::setEnabled(false); }
    void TearDown() override { Motion::setEnabled(true); }
};

TEST_F(VideoControlBarTest, FollowsTheModelAndWritesThroughIt)
{
    PlayerRig rig(false, 0, 0.005);
    VideoControlBar bar(*rig.model);
    // Before the length is known.
    EXPECT_EQ(bar.totalLabel()->text(), QStringLiteral("0:00"));
    // The slider counts milliseconds, and an unknown length gets a short range so that it is not
    // empty.
    EXPECT_EQ(bar.scrubSlider()->maximum(), 100);   // 0.1 s
    EXPECT_EQ(bar.playButton()->symbol(), QStringLiteral("pause.fill"));
    EXPECT_EQ(bar.playButton()->toolTip(), QStringLiteral("Pause (Space)"));
    EXPECT_EQ(bar.muteButton()->symbol(), QStringLiteral("speaker.slash.fill"));

    // 75.5 s rounds to 76 and reads 1:16, while the slider keeps the exact 75500; 61.2 s reads
    // 1:01.
    rig.player->length = 75.5;
    rig.at(61.2);
    EXPECT_EQ(bar.totalLabel()->text(), QStringLiteral("1:16"));
    EXPECT_EQ(bar.elapsedLabel()->text(), QStringLiteral("1:01"));
    EXPECT_EQ(bar.scrubSlider()->maximum(), 75500);
    EXPECT_EQ(bar.scrubSlider()->value(), 61200);

    QTest::mouseClick(bar.playButton(), Qt::LeftButton);
    EXPECT_FALSE(rig.model->isPlaying());
    EXPECT_EQ(bar.playButton()->symbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(bar.playButton()->toolTip(), QStringLiteral("Play (Space)"));

    // The volume is 0.005, which already shows as muted but is not zero, so the first press goes
    // to 0 and the second to full.
    QTest::mouseClick(bar.muteButton(), Qt::LeftButton);
    EXPECT_EQ(rig.model->volume(), 0.0);
    QTest::mouseClick(bar.muteButton(), Qt::LeftButton);
    EXPECT_EQ(rig.model->volume(), 1.0);
    EXPECT_EQ(bar.muteButton()->symbol(), QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(bar.volumeSlider()->value(), VideoControlBar::sliderScale);

    // 490 steps give 0.49, just under the 0.5 where the second wave begins.
    bar.volumeSlider()->setValue(490);
    EXPECT_DOUBLE_EQ(rig.model->volume(), 0.49);
    EXPECT_EQ(bar.muteButton()->symbol(), QStringLiteral("speaker.wave.1.fill"));
}

TEST_F(VideoControlBarTest, DraggingTheScrubSliderSeeksExactlyAndHoldsThePosition)
{
    PlayerRig rig(false, 20);
    rig.at(3.0);
    VideoControlBar bar(*rig.model);
    QSlider* slider = bar.scrubSlider();
    slider->setSliderDown(true);
    emit slider->sliderPressed();
    EXPECT_TRUE(rig.model->isScrubbing());
    // Qt sends sliderMoved only while the slider is held down, so the press has to come first.
    // 12000 ms is the 12.0 s checked below.
    slider->setSliderPosition(12000);   // a drag delivers sliderMoved
    EXPECT_DOUBLE_EQ(rig.model->currentTime(), 12.0);
    ASSERT_FALSE(rig.player->seeks.isEmpty());
    EXPECT_EQ(rig.player->seeks.last(), std::make_pair(12.0, true));
    rig.player->time = 3.2;
    rig.read();
    // The player reports 3.2 s, but the label keeps to the place being dragged to.
    EXPECT_EQ(bar.elapsedLabel()->text(), QStringLiteral("0:12"));
    slider->setSliderDown(false);
    emit slider->sliderReleased();
    EXPECT_FALSE(rig.model->isScrubbing());
    rig.at(12.4);
    EXPECT_EQ(bar.elapsedLabel()->text(), QStringLiteral("0:12"));
    // 12.4 s and 12.0 s both read 0:12, so it is the slider's value that shows that readings count
    // again after the release.
    EXPECT_EQ(slider->value(), 12400);
}

// The real engine on a clip the test makes: skipped when ffmpeg or the media engine is missing.
TEST(QtPlayerBackendPlayback, PlaysAShortClipToItsEnd)
{
    const QByteArray clip = videoClip(QSize(64, 48), 1);
    if (clip.isEmpty())
        GTEST_SKIP() << "ffmpeg cannot make a clip here";
    TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    {
        // The block closes the file, so all its bytes are written out before the player opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(clip);
    }
    QtPlayerBackend player(QUrl::fromLocalFile(path));
    if (!player.isAvailable())
        GTEST_SKIP() << "no Qt Multimedia engine is available";
    QSignalSpy ended(&player, &PlayerBackend::ended);
    player.setVolume(0.0f);
    player.play();
    if (!ended.wait(15000)) {
        // An error text means that this machine's engine cannot play the clip, so the test is
        // skipped. Silence without an end is a failure of the backend.
        if (!player.errorText().isEmpty())
            GTEST_SKIP() << "the media engine cannot play the clip: " << player.errorText().toStdString();
        FAIL() << "the end of the clip was never reported";
    }
    // The clip is asked for as 1 s, but an encoded file's length need not match that exactly,
    // hence the margin.
    EXPECT_NEAR(player.duration(), 1.0, 0.25);
    EXPECT_NEAR(player.currentTime(), player.duration(), 0.3);
}

}   // namespace
}   // namespace tallowpin::test
