/*
 * Turns text into one vector of hashed features per word, with no learned weights. splitWords
 * normalizes and cuts the text, tokenWeight decides how much each word counts, and embeddingResult
 * then fills one row per word through addWordFeatures and addPairFeature, which both end in
 * addFeature. The result depends on the text alone, since the loaded flag only opens or closes
 * embeddingResult. load must therefore run first, while tokens works without it and returns the
 * same words in the same order as the rows.
 */
#include "Platform/HashedContextualEmbedding.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace tallowpin {

namespace {

// Function words that occur in almost every text of their language (English, French, German, Spanish,
// Italian, Portuguese, Dutch, Turkish), written as the normalizer leaves them: lower case, no marks.
constexpr std::string_view functionWords[] = {
    "a",     "aber",  "al",   "als",   "am",    "an",   "and",  "are",  "as",   "at",   "au",   "auf",   "aus",
    "aux",   "be",    "bei",  "been",  "bir",   "bu",   "but",  "by",   "can",  "ce",   "ces",  "che",   "ci",
    "com",   "como",  "con",  "d",     "da",    "dan",  "das",  "dass", "de",   "dei",  "del",  "della", "dem",
    "den",   "der",   "des",  "di",    "did",   "die",  "do",   "does", "dos",  "du",   "e",    "een",   "ein",
    "eine",  "einen", "el",   "elle",  "em",    "en",   "es",   "est",  "et",   "for",  "from", "gibt",  "had",
    "has",   "have",  "he",   "her",   "het",   "hier", "him",  "his",  "i",    "ich",  "ik",   "il",    "ile",
    "im",    "in",    "is",   "ist",   "it",    "its",  "ja",   "je",   "kann", "ki",   "l",    "la",    "las",
    "le",    "les",   "lo",   "los",   "ma",    "mais", "mas",  "me",   "mi",   "mit",  "my",   "nach",  "ne",
    "nicht", "no",    "noch", "nos",   "not",   "o",    "od",   "oder", "of",   "on",   "ook",  "op",    "or",
    "os",    "ou",    "our",  "par",   "para",  "per",  "por",  "pour", "qu",   "que",  "qui",  "s",     "se",
    "she",   "si",    "sich", "sie",   "sind",  "so",   "son",  "su",   "sur",  "t",    "te",   "that",  "the",
    "their", "them",  "then", "there", "these", "they", "this", "to",   "tu",   "uber", "um",   "un",    "una",
    "und",   "une",   "uno",  "uns",   "us",    "van",  "ve",   "veya", "voor", "vous", "was",  "we",    "wer",
    "were",  "what",  "when", "which", "who",   "wie",  "will", "with", "wir",  "y",    "yo",   "you",   "your",
    "zu",    "zum",   "zur",  "ha",    "sono",  "ya",
};

// The length test relies on the longest entry of functionWords having five letters. A longer entry
// would never match unless this limit and the buffer below grew with it.
bool isFunctionWord(std::u32string_view word)
{
    if (word.size() > 5)
        return false;
    char ascii[6] = {};
    for (size_t i = 0; i < word.size(); ++i) {
        // Must come before the narrowing to char, which keeps only the low byte: U+0561 would
        // otherwise turn into "a" and pass for a function word.
        if (word[i] > 0x7f)
            return false;
        ascii[i] = char(word[i]);
    }
    const std::string_view candidate(ascii, word.size());
    return std::find(std::begin(functionWords), std::end(functionWords), candidate) != std::end(functionWords);
}

// FNV-1a, 64 bits, over the UTF-8 bytes of code points.
struct Fnv {
    uint64_t h = 14695981039346656037ull;

    void byte(uint8_t b)
    {
        // FNV-1a needs the xor before the multiplication, which wraps modulo 2^64. Swapping the
        // two would change every vector, so vectors made before and after could not be compared.
        h ^= b;
        h *= 1099511628211ull;
    }
    // Encodes the code point as UTF-8 by hand. For example U+00F8 takes the second branch and
    // feeds the bytes 0xc3 and 0xb8.
    void codePoint(char32_t c)
    {
        if (c < 0x80) {
            byte(uint8_t(c));
        } else if (c < 0x800) {
            byte(uint8_t(0xc0 | (c >> 6)));
            byte(uint8_t(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            byte(uint8_t(0xe0 | (c >> 12)));
            byte(uint8_t(0x80 | ((c >> 6) & 0x3f)));
            byte(uint8_t(0x80 | (c & 0x3f)));
        } else {
            byte(uint8_t(0xf0 | (c >> 18)));
            byte(uint8_t(0x80 | ((c >> 12) & 0x3f)));
            byte(uint8_t(0x80 | ((c >> 6) & 0x3f)));
            byte(uint8_t(0x80 | (c & 0x3f)));
        }
    }
    void text(std::u32string_view s)
    {
        for (char32_t c : s)
            codePoint(c);
    }
};

// The finalizer of MurmurHash3: spreads every input bit over the whole word, so that the slot and the
// sign taken from the hash are independent.
uint64_t mix(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

// Feature kinds, hashed first so that equal texts of different kinds fall apart.
enum Kind : uint8_t { wordKind = 'w', prefixKind = 'p', gramKind = 'g', pairKind = 'b' };

// Adds one feature to a row of modelDimension floats. With 512 slots the remainder is the low nine
// bits of the mixed hash, and the sign comes from the top bit, so the two share no bits. Features
// that meet in a slot are summed, and differing signs let them partly cancel instead of always
// piling up.
void addFeature(float* vector, uint64_t hash, float weight)
{
    const uint64_t k = mix(hash);
    const size_t slot = size_t(k % uint64_t(HashedContextualEmbedding::modelDimension));
    vector[slot] += (k >> 63) ? -weight : weight;
}

uint64_t hashOf(Kind kind, std::u32string_view s)
{
    Fnv fnv;
    fnv.byte(kind);
    fnv.text(s);
    return fnv.h;
}

bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

bool isMark(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// Scripts written without spaces between words: each character is a token of its own.
bool standsAlone(char32_t c)
{
    const auto script = QChar::script(c);
    return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
}

// Needs at <= s.size(), as the unsigned subtraction would wrap around otherwise.
bool startsWith(const std::u32string& s, size_t at, std::u32string_view prefix)
{
    return s.size() - at >= prefix.size() && std::u32string_view(s).substr(at, prefix.size()) == prefix;
}

// Case-folded, compatibility-decomposed code points with the marks dropped, split into words.
std::vector<std::u32string> splitWords(const QString& text)
{
    // Decomposition has to come before the marks are dropped: it splits "é" into "e" and a
    // combining accent, which the loop below can then leave out. toUcs4 joins surrogate pairs, so
    // from here on one element is one code point and word lengths count code points.
    const QList<uint> units = text.normalized(QString::NormalizationForm_KD).toCaseFolded().toUcs4();
    std::u32string folded;
    folded.reserve(size_t(units.size()));
    for (uint u : units) {
        if (!isMark(char32_t(u)))
            folded.push_back(char32_t(u));
    }

    std::vector<std::u32string> words;
    std::u32string current;
    // Ends the word being gathered, if there is one, so runs of separators yield no empty words.
    // The clear is needed because a moved-from string has no specified content.
    auto flush = [&] {
        if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    };
    size_t i = 0;
    while (i < folded.size()) {
        const char32_t c = folded[i];
        const bool atChunkStart = i == 0 || QChar::isSpace(folded[i - 1]);
        if (atChunkStart
            && (startsWith(folded, i, U"http://") || startsWith(folded, i, U"https://")
                || startsWith(folded, i, U"www."))) {
            flush();
            // The address runs up to the next space, so punctuation attached to its end is skipped
            // with it.
            while (i < folded.size() && !QChar::isSpace(folded[i]))
                ++i;
            continue;
        }
        if (isWordCharacter(c)) {
            // The flush before the character ends a word in progress and the one after it keeps
            // the next character apart: "abc漢字def" gives "abc", "漢", "字" and "def".
            if (standsAlone(c)) {
                flush();
                current.push_back(c);
                flush();
            } else {
                current.push_back(c);
            }
        } else {
            // Everything that is neither letter nor digit separates words, apostrophes included:
            // "don't" becomes "don" and "t".
            flush();
        }
        ++i;
    }
    // A word that reaches the end of the text has met no separator yet.
    flush();
    return words;
}

// The function-word test goes first, so "a" gets 0.15 and not the 0.25 of other single characters.
// A Han or kana token has one character and gets 0.25.
float tokenWeight(const std::u32string& word)
{
    if (isFunctionWord(word))
        return 0.15f;
    float weight = 1.0f;
    switch (word.size()) {
    case 1:
        weight = 0.25f;
        break;
    case 2:
        weight = 0.5f;
        break;
    case 3:
        weight = 0.8f;
        break;
    default:
        break;
    }
    // The reduction for numbers comes on top of the one for length: "42" weighs 0.5 * 0.6 = 0.3,
    // "2024" weighs 0.6.
    if (std::all_of(word.begin(), word.end(), [](char32_t c) { return QChar::isDigit(c); }))
        weight *= 0.6f;
    return weight;
}

// The features of the word itself, scaled by its weight.
void addWordFeatures(float* vector, const std::u32string& word, float weight)
{
    const std::u32string_view view(word);
    addFeature(vector, hashOf(wordKind, view), weight);
    // A prefix is added only if the word is longer than it. "tallow" adds "tall" and "tallo",
    // which it shares with "tallowy", while a four-letter word adds none.
    if (word.size() >= 5)
        addFeature(vector, hashOf(prefixKind, view.substr(0, 4)), 0.5f * weight);
    if (word.size() >= 6)
        addFeature(vector, hashOf(prefixKind, view.substr(0, 5)), 0.5f * weight);

    // The brackets mark the word's ends, so a gram at an end differs from the same letters inside
    // a word. They cannot be mistaken for text, as words hold only letters and digits.
    std::u32string bounded;
    bounded.reserve(word.size() + 2);
    bounded.push_back(U'<');
    bounded += word;
    bounded.push_back(U'>');
    const std::u32string_view grams(bounded);
    // The size tests keep the unsigned subtractions from wrapping. "<cat>" has five characters,
    // hence three 3-grams and two 4-grams.
    const size_t threes = grams.size() >= 3 ? grams.size() - 2 : 0;
    const size_t fours = grams.size() >= 4 ? grams.size() - 3 : 0;
    if (threes + fours == 0)
        return;
    // Dividing by the root of the count keeps the sum of the squared gram weights at weight²,
    // however long the word is. For "cat", with weight 0.8 and five grams, each gets about 0.36.
    const float gramWeight = weight / std::sqrt(float(threes + fours));
    for (size_t n = 3; n <= 4; ++n) {
        for (size_t at = 0; at + n <= grams.size(); ++at)
            addFeature(vector, hashOf(gramKind, grams.substr(at, n)), gramWeight);
    }
}

// The order of the words counts, so "red car" and "car red" are different pairs. The space hashed
// between them cannot occur in a word and keeps "ab c" apart from "a bc".
void addPairFeature(float* vector, const std::u32string& first, const std::u32string& second, float weight)
{
    Fnv fnv;
    fnv.byte(pairKind);
    fnv.text(first);
    fnv.byte(' ');
    fnv.text(second);
    addFeature(vector, fnv.h, weight);
}

}   // namespace

// The completion runs before this call returns, on the caller's own thread.
void HashedContextualEmbedding::requestAssets(std::function<void(bool available)> completion)
{
    // Nothing to fetch: the model is its hashing scheme.
    if (completion)
        completion(true);
}

bool HashedContextualEmbedding::load()
{
    loaded_ = true;
    return true;
}

// Gives nothing until load has run. A text without words is still a result, with the dimension set
// and no values.
std::optional<ContextualEmbedding::TokenVectors> HashedContextualEmbedding::embeddingResult(const QString& text) const
{
    if (!loaded_)
        return std::nullopt;
    const std::vector<std::u32string> words = splitWords(text);
    TokenVectors result;
    result.dimension = modelDimension;
    // Rows lie one after another, word i starting at i * modelDimension. They must start at zero
    // because addFeature only adds to what is there.
    result.values.assign(words.size() * size_t(modelDimension), 0.0f);
    std::vector<float> weights(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        weights[i] = tokenWeight(words[i]);
    for (size_t i = 0; i < words.size(); ++i) {
        float* vector = result.values.data() + i * size_t(modelDimension);
        addWordFeatures(vector, words[i], weights[i]);
        // Both words of a pair add the same feature with the same weight to their rows, which is
        // how context enters. The lighter word sets the weight: "the" beside "tallow" gives 0.5 *
        // 0.15 = 0.075.
        if (i > 0)
            addPairFeature(vector, words[i - 1], words[i], 0.5f * std::min(weights[i - 1], weights[i]));
        if (i + 1 < words.size())
            addPairFeature(vector, words[i], words[i + 1], 0.5f * std::min(weights[i], weights[i + 1]));
    }
    return result;
}

QStringList HashedContextualEmbedding::tokens(const QString& text)
{
    QStringList out;
    for (const std::u32string& word : splitWords(text))
        out.append(QString::fromUcs4(word.data(), qsizetype(word.size())));
    return out;
}

}   // namespace tallowpin
