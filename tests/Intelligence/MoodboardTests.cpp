/*
 * Checks how a moodboard is picked from candidate posts, using small in-memory libraries whose
 * sentence vectors, prints and luminances are set by hand, so the expected board can be worked out
 * beforehand. The visual tests fill a Library, take Options with a fixed embedder and seed, and
 * call run, which goes through curateVisualSync. Text curation is reached through curateSync, and
 * the asynchronous test waits on the futures of curateVisual and curate. No library is shared
 * between tests. The helpers for tone, print distance, prompt terms and folder names are checked
 * directly against fixed inputs.
 */
#include "Intelligence/Moodboard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <set>

using namespace tallowpin;
using namespace tallowpin::Moodboard;

namespace {

// A small library: every post's sentence vector is (r, sqrt(1 - r²), 0) against the prompt vector
// (1, 0, 0), so its relevance to the prompt is exactly r.
struct Library {
    // Order matters: when the prompt has no vector, the first candidates are taken as the newest.
    std::vector<Candidate> candidates;
    Prints prints;
    // A post missing here has an unknown luminance and fits neither tone.
    Lumas lumas;

    // Relevance must lie between -1 and 1, or the square root gives NaN. The default print puts
    // posts at distance 0 from each other, so a test that leaves it out takes visual distance out
    // of play.
    void add(const QString& id, float relevance, std::optional<Vector> print = Vector{0, 0},
             std::optional<float> luma = std::nullopt)
    {
        // Unit length makes the dot product with the prompt equal the cosine: 0.6 gives (0.6, 0.8,
        // 0).
        candidates.push_back({id, {relevance, std::sqrt(1.0f - relevance * relevance), 0.0f}});
        if (print)
            prints.insert(id, *print);
        if (luma)
            lumas.insert(id, *luma);
    }
};

// The embedder ignores its argument, so the relevances set in Library hold whatever the prompt
// says. The seed fixes the random choice of openers.
Options withPrompt(std::optional<quint64> seed = 1)
{
    Options options;
    options.embed = [](const QString&) -> std::optional<Vector> { return Vector{1.0f, 0.0f, 0.0f}; };
    options.seed = seed;
    return options;
}

// An embedder that has no vector for the prompt. Leaving embed unset would bring in the shared
// embedding service instead.
Options withoutEmbedding()
{
    Options options;
    options.embed = [](const QString&) -> std::optional<Vector> { return std::nullopt; };
    options.seed = 1;
    return options;
}

QString post(int i)
{
    return QStringLiteral("p%1").arg(i);
}

// For checks where membership counts and order does not. Duplicates collapse, so the size also
// reveals a repeated post.
std::set<QString> asSet(const QStringList& ids)
{
    return {ids.begin(), ids.end()};
}

QStringList run(const Library& library, const QString& prompt, int count, const Options& options,
                const QStringList& phrases = {}, const QStringList& seeds = {})
{
    return curateVisualSync(prompt, library.candidates, library.prints, library.lumas, phrases, seeds, count, options);
}

}   // namespace

// Matching by substring makes "highlight" count as light and "blackboard" as dark. Words of both
// tones cancel out, and a prompt with neither asks for no tone.
TEST(Moodboard, ToneIsReadFromSubstringsOfTheLowerCasedPrompt)
{
    // Both ranges include their ends and meet at 0.5, so a post of exactly that luminance belongs
    // to either tone.
    const Tone light{0.5f, 1.0f};
    const Tone dark{0.0f, 0.5f};
    const struct {
        const char* prompt;
        std::optional<Tone> tone;
    } cases[] = {
        {"white walls", light},
        {"Bright, minimal UI/UX", light},
        {"highlight reel", light},
        {"beyaz ve sade", light},
        {"aydınlık oda", light},
        {"Dark mode dashboards", dark},
        {"blackboard sketches", dark},
        {"koyu tonlar", dark},
        {"dark and light contrast", std::nullopt},
        {"brutalist posters", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(requestedTone(QString::fromUtf8(c.prompt)), c.tone) << c.prompt;
    EXPECT_TRUE(light.contains(0.5f));
    EXPECT_TRUE(dark.contains(0.5f));
    EXPECT_FALSE(light.contains(0.49f));
}

TEST(Moodboard, PrintDistanceIsEuclideanAndMaximalForMismatchedPrints)
{
    EXPECT_FLOAT_EQ(printDistance({0, 0}, {3, 4}), 5.0f);
    EXPECT_EQ(printDistance({0, 0}, {3, 4, 5}), std::numeric_limits<float>::max());
    // Plain Euclidean distance would be 0 here and make two posts without print data look
    // identical.
    EXPECT_EQ(printDistance({}, {}), std::numeric_limits<float>::max());
    // The difference of 6e38 exceeds the float range of about 3.4e38 and would become infinity;
    // the result stays at the largest finite float.
    EXPECT_EQ(printDistance({-3e38f}, {3e38f}), std::numeric_limits<float>::max());
}

TEST(Moodboard, ALightPromptKeepsOnlyLightPostsWhenEnoughRemain)
{
    // The most relevant posts are dark or have no luminance, so only the tone keeps them out.
    Library library;
    for (int i = 0; i < 5; ++i)   // a print but no luminance
        library.add(QStringLiteral("unmeasured%1").arg(i), 0.99f);
    for (int i = 0; i < 20; ++i)
        library.add(QStringLiteral("dark%1").arg(i), 0.95f, Vector{0, 0}, 0.2f);
    std::set<QString> light;
    for (int i = 0; i < 30; ++i) {
        const QString id = QStringLiteral("light%1").arg(i);
        // Relevance runs from 0.5 down to 0.21, below every dark and unmeasured post. Only light0
        // sits on the boundary luminance of 0.5.
        library.add(id, 0.5f - float(i) / 100, Vector{float(i), 0}, i == 0 ? 0.5f : 0.9f);
        light.insert(id);
    }

    const QStringList board = run(library, QStringLiteral("white walls"), 8, withPrompt());
    ASSERT_EQ(board.size(), 8);
    for (const QString& id : board)
        EXPECT_TRUE(light.count(id)) << id.toStdString();

    // A dark prompt takes the dark posts and the one at exactly 0.5.
    const QStringList darkBoard = run(library, QStringLiteral("dark"), 21, withPrompt());
    // Twenty dark posts and light0 make exactly 21, so the tone has just enough posts and the
    // board must take them all.
    ASSERT_EQ(darkBoard.size(), 21);
    EXPECT_TRUE(darkBoard.contains(QStringLiteral("light0")));
    for (const QString& id : darkBoard)
        EXPECT_TRUE(id.startsWith(QStringLiteral("dark")) || id == QStringLiteral("light0")) << id.toStdString();
}

TEST(Moodboard, TooFewPostsOfTheToneIgnoreTheTone)
{
    // Five light posts cannot fill a board of eight. The tone is then dropped altogether, rather
    // than the five being kept and topped up with dark ones.
    Library library;
    for (int i = 0; i < 10; ++i)
        library.add(QStringLiteral("dark%1").arg(i), 0.9f - float(i) / 100, Vector{0, 0}, 0.1f);
    for (int i = 0; i < 5; ++i)
        library.add(QStringLiteral("light%1").arg(i), 0.3f, Vector{0, 0}, 0.8f);

    const QStringList board = run(library, QStringLiteral("bright"), 8, withPrompt());
    ASSERT_EQ(board.size(), 8);
    // The most relevant posts, dark ones included, make the board.
    EXPECT_EQ(
        asSet(board),
        asSet({QStringLiteral("dark0"), QStringLiteral("dark1"), QStringLiteral("dark2"), QStringLiteral("dark3"),
               QStringLiteral("dark4"), QStringLiteral("dark5"), QStringLiteral("dark6"), QStringLiteral("dark7")}));
}

TEST(Moodboard, FullTextHitsComeFirstPhrasesBeforeTerms)
{
    Library library;
    for (int i = 0; i < 40; ++i)   // relevance falls with i; prints scattered
        library.add(post(i), 0.9f - float(i) / 100, Vector{float((i * 7) % 11), float((i * 3) % 5)});
    // It has the highest relevance in the library and is the first phrase hit, yet without a print
    // it cannot enter the visual pool.
    library.add(QStringLiteral("noprint"), 0.95f, std::nullopt);

    QStringList phrases;   // twelve low-relevance phrase hits in full-text order, and one outside the pool
    phrases << QStringLiteral("noprint");
    // Relevance rises from 0.59 for post 31 to 0.70 for post 20, so full-text order and relevance
    // order disagree.
    for (int i = 31; i >= 20; --i)
        phrases << post(i);
    // Post 20 is also a phrase hit; it must appear once, among the phrases.
    const QStringList seeds = {post(20), post(10), post(11), post(12), post(13), post(14), post(15)};

    const QStringList board = run(library, QStringLiteral("red poster"), 24, withPrompt(), phrases, seeds);
    ASSERT_EQ(board.size(), 24);
    EXPECT_EQ(asSet(board).size(), 24u);
    EXPECT_FALSE(board.contains(QStringLiteral("noprint")));

    // The four openers come from the first eight phrase hits in the pool, posts 31 to 24. Which
    // four depends on the seed, so only membership is checked.
    const std::set<QString> firstEight = asSet(phrases.mid(1, 8));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(firstEight.count(board[i])) << board[i].toStdString();
    // The other eight phrase hits, then the six term hits that are not phrase hits, then the rest.
    std::set<QString> allPhrases = asSet(phrases.mid(1));
    for (int i = 0; i < 4; ++i)
        allPhrases.erase(board[i]);
    // The 24 places divide into 4 openers, 8 remaining phrase hits, 6 term hits and 6 other posts.
    EXPECT_EQ(asSet(board.mid(4, 8)), allPhrases);
    EXPECT_EQ(asSet(board.mid(12, 6)), asSet(seeds.mid(1)));
    for (const QString& id : board.mid(18))
        EXPECT_FALSE(phrases.contains(id) || seeds.contains(id)) << id.toStdString();
}

TEST(Moodboard, WithoutHitsTheMostRelevantPostsOpenAndTheFillStaysCloseToTheOpeners)
{
    // Eight relevant posts share one look; the others lie further away, the most relevant the furthest.
    Library library;
    for (int i = 0; i < 8; ++i)
        library.add(post(i), 0.9f - float(i) / 100);
    library.add(QStringLiteral("far3"), 0.7f, Vector{3, 0});
    library.add(QStringLiteral("far2"), 0.6f, Vector{2, 0});
    library.add(QStringLiteral("far1"), 0.5f, Vector{1, 0});
    library.add(QStringLiteral("far4"), 0.4f, Vector{4, 0});

    const QStringList board = run(library, QStringLiteral("quiet"), 10, withPrompt(42));
    ASSERT_EQ(board.size(), 10);
    std::set<QString> anchors;
    for (int i = 0; i < 8; ++i)
        anchors.insert(post(i));
    // Four of the eight anchors open the board and the other four follow at distance 0, so
    // together they fill the first eight places.
    EXPECT_EQ(asSet(board.mid(0, 8)), anchors);
    // Anchors that did not open follow in relevance order (equal scores keep the more relevant first).
    QStringList rest;
    for (int i = 0; i < 8; ++i) {
        if (!board.mid(0, 4).contains(post(i)))
            rest << post(i);
    }
    EXPECT_EQ(board.mid(4, 4), rest);
    // Closeness outranks relevance in the fill: far3 has relevance 0.7 but lies 3 away from the
    // openers, while far1 and far2 lie 1 and 2 away and take the last two places.
    EXPECT_EQ(board.mid(8), (QStringList{QStringLiteral("far1"), QStringLiteral("far2")}));
}

TEST(Moodboard, TheSameSeedGivesTheSameBoard)
{
    Library library;
    for (int i = 0; i < 30; ++i)
        library.add(post(i), 0.9f - float(i) / 100, Vector{float(i % 6), float(i % 4)});
    const QStringList first = run(library, QStringLiteral("grid"), 12, withPrompt(7));
    EXPECT_EQ(run(library, QStringLiteral("grid"), 12, withPrompt(7)), first);

    // Inner sets ignore order, so the same four posts shuffled count as one opening and only a
    // different choice of posts adds another.
    std::set<std::set<QString>> openings;
    for (quint64 seed = 1; seed <= 20; ++seed)
        openings.insert(asSet(run(library, QStringLiteral("grid"), 12, withPrompt(seed)).mid(0, 4)));
    EXPECT_GT(openings.size(), 1u);
    for (const auto& opening : openings) {
        // The number after the "p" is the post's rank by relevance, counted from 0.
        for (const QString& id : opening)
            EXPECT_LT(id.mid(1).toInt(), 8);   // always among the eight anchors
    }
}

TEST(Moodboard, TooFewPrintsOrNoPromptVectorFallBackToTextCuration)
{
    Library library;
    // Seven prints are one short of the eight posts asked for.
    for (int i = 0; i < 20; ++i)
        library.add(post(i), 0.9f - float(i) / 100, i < 7 ? std::optional<Vector>(Vector{0, 0}) : std::nullopt);

    const QStringList board = run(library, QStringLiteral("anything"), 8, withPrompt());
    // The board equals text curation exactly; it is not a visual board topped up with posts that
    // lack prints.
    EXPECT_EQ(board, curateSync(QStringLiteral("anything"), library.candidates, 8, withPrompt()));
    ASSERT_EQ(board.size(), 8);
    EXPECT_TRUE(
        std::any_of(board.begin(), board.end(), [&](const QString& id) { return !library.prints.contains(id); }));

    // No prompt vector: the newest candidates, in their order, whether prints are many or few.
    const QStringList newest = {post(0), post(1), post(2), post(3), post(4), post(5), post(6), post(7)};
    EXPECT_EQ(run(library, QStringLiteral("anything"), 8, withoutEmbedding()), newest);
    // With all twenty prints present, the missing prompt vector alone causes the fallback.
    for (int i = 7; i < 20; ++i)
        library.prints.insert(post(i), Vector{0, 0});
    EXPECT_EQ(run(library, QStringLiteral("anything"), 8, withoutEmbedding()), newest);
}

TEST(Moodboard, TextCurationConsidersOnlyTheMostRelevantNeighbourhood)
{
    // A block of near-identical relevant posts and one less relevant but different post. Maximal
    // marginal relevance prefers the different one as soon as it is in the pool: 40 posts for 8,
    // 60 posts for 24.
    const struct {
        int count;
        // Index of the different post, and so the number of posts more relevant than it. At 39 it
        // is the 40th and just inside a pool of 40; at 40 it is the 41st and just outside.
        int position;
        bool chosen;
    } cases[] = {{8, 39, true}, {8, 40, false}, {24, 59, true}, {24, 60, false}};
    for (const auto& c : cases) {
        std::vector<Candidate> candidates;
        // The block leads by only 0.01 in relevance. Once one of its posts is picked, another has
        // similarity 1 to it, while the different post has 0.9 × 0.89, about 0.80.
        const float a = 0.9f;
        const float b = 0.89f;
        for (int i = 0; i < 100; ++i) {
            if (i == c.position)
                candidates.push_back({QStringLiteral("different"), {b, 0.0f, std::sqrt(1 - b * b)}});
            else
                candidates.push_back(
                    {post(i), {i < c.position ? a : 0.5f, std::sqrt(1 - (i < c.position ? a * a : 0.25f)), 0.0f}});
        }
        const QStringList chosen = curateSync(QStringLiteral("p"), candidates, c.count, withPrompt());
        EXPECT_EQ(chosen.size(), c.count);
        EXPECT_EQ(chosen.contains(QStringLiteral("different")), c.chosen) << c.count << " " << c.position;
        if (c.chosen) {
            // The first pick is the most relevant post, and the penalty for similarity already
            // decides the second. Reading through value gives an empty string on a short list
            // instead of an invalid access.
            EXPECT_EQ(chosen.value(1), QStringLiteral("different"));
        }
    }
}

TEST(Moodboard, AsynchronousCurationWithEdgeCounts)
{
    Library library;
    for (int i = 0; i < 12; ++i)
        library.add(post(i), 0.9f - float(i) / 100);

    auto future =
        curateVisual(QStringLiteral("x"), library.candidates, library.prints, library.lumas, {}, {}, 8, withPrompt());
    // Waiting comes first because result blocks until the future finishes, with no time limit.
    ASSERT_TRUE(test::waitFor(future));
    EXPECT_EQ(future.result().size(), 8);

    auto empty = curateVisual(QStringLiteral("x"), {}, {}, {}, {}, {}, 8, withPrompt());
    ASSERT_TRUE(test::waitFor(empty));
    EXPECT_TRUE(empty.result().isEmpty());

    EXPECT_TRUE(run(library, QStringLiteral("x"), 0, withPrompt()).isEmpty());
    // Two is fewer than the usual four openers, so the opening must be cut to the count.
    EXPECT_EQ(run(library, QStringLiteral("x"), 2, withPrompt()).size(), 2);

    // The shared embedding service gives the prompt its vector when no embedder is given.
    Options shared;
    shared.seed = 3;
    auto real = curate(QStringLiteral("red posters"), library.candidates, 5, shared);
    ASSERT_TRUE(test::waitFor(real, 30000));
    // Only the size is checked, as which posts are chosen depends on the real embedding.
    EXPECT_EQ(real.result().size(), 5);
}

// Case is kept, and repeated or trailing separators yield no empty terms. Characters outside the
// basic plane take two UTF-16 units, so whole code points must be tested: a lone half is not a
// letter, and "𝐁old" would shrink to "old".
TEST(Moodboard, PromptTermsSplitAtEverythingButLettersAndNumbers)
{
    const struct {
        const char* prompt;
        QStringList terms;
    } cases[] = {
        {"bright, minimal UI/UX", {"bright", "minimal", "UI", "UX"}},
        {"   ", {}},
        {"", {}},
        {"Retro-80s  posters!!", {"Retro", "80s", "posters"}},
        {"çiçek desenli, Ağaç", {"çiçek", "desenli", "Ağaç"}},
        {"日本 デザイン", {"日本", "デザイン"}},
        {"𝐁old 𝟐", {"𝐁old", "𝟐"}},   // letters and digits outside the basic plane
    };
    for (const auto& c : cases)
        EXPECT_EQ(promptTerms(QString::fromUtf8(c.prompt)), c.terms) << c.prompt;
}

// Unsuitable characters are replaced one for one without merging, so "../../etc" gets six hyphens
// before "etc". The name ".." becomes "--" and then "---brief", which no longer means the parent
// folder. Letters such as é stay, and an empty name becomes "board".
TEST(Moodboard, BriefFolderNamesAreSinglePathComponents)
{
    const struct {
        const char* board;
        const char* folder;
    } cases[] = {
        {"Warm Tones", "warm-tones-brief"},
        {"Café Posters", "café-posters-brief"},
        {"../../etc", "------etc-brief"},
        {"a/b\\c", "a-b-c-brief"},
        {"..", "---brief"},
        {"", "board-brief"},
        {"tab\there\nnew", "tab-here-new-brief"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(briefFolderName(QString::fromUtf8(c.board)), QString::fromUtf8(c.folder)) << c.board;
    // The name is cut to 80 characters before the suffix is added. Each é takes two bytes in
    // UTF-8, so the result has 160 + 6 = 166 bytes, within the 255 that common file systems allow
    // for one name.
    const QString longName = briefFolderName(QString(300, QChar(0x00E9)));
    EXPECT_EQ(longName, QString(80, QChar(0x00E9)) + QStringLiteral("-brief"));
    EXPECT_LE(longName.toUtf8().size(), 255);
}
