#include "Models/JsonReader.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tallowpin {

namespace {

// Length of the valid UTF-8 sequence that starts at `p` (a byte of 0x80 or above), or 0.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    int length = 0;
    unsigned char lowest = 0x80;
    unsigned char highest = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            lowest = 0xA0;   // no overlong forms
        else if (c == 0xED)
            highest = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            lowest = 0x90;
        else if (c == 0xF4)
            highest = 0x8F;   // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    if (p[1] < lowest || p[1] > highest)
        return 0;
    for (int i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

// How much of a long string is read between two notes of what was consumed.
constexpr qsizetype consumedStep = 4 * 1024 * 1024;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}   // namespace

JsonReader::JsonReader(const char* begin, const char* end) : p_(begin), end_(end)
{
    // A leading byte-order mark is tolerated.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
        p_ += 3;
}

JsonReader::Outcome JsonReader::fail()
{
    failed_ = true;
    p_ = end_;
    return Outcome::mismatch;
}

void JsonReader::whiteSpace()
{
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
        ++p_;
}

bool JsonReader::atEnd()
{
    whiteSpace();
    return !failed_ && p_ == end_;
}

bool JsonReader::literal(const char* word)
{
    const size_t length = std::strlen(word);
    if (size_t(end_ - p_) < length || std::memcmp(p_, word, length) != 0) {
        fail();
        return false;
    }
    p_ += length;
    return true;
}

JsonReader::Outcome JsonReader::open(char bracket)
{
    whiteSpace();
    if (p_ == end_)
        return fail();
    if (*p_ == 'n')
        return literal("null") ? Outcome::null : Outcome::mismatch;
    if (*p_ != bracket) {
        skip();
        return Outcome::mismatch;
    }
    if (++depth_ > maxDepth)
        return fail();
    ++p_;
    return Outcome::value;
}

bool JsonReader::close(char bracket)
{
    whiteSpace();
    if (p_ < end_ && *p_ == bracket) {
        ++p_;
        --depth_;
        return true;
    }
    return false;
}

bool JsonReader::next(char bracket)
{
    whiteSpace();
    if (p_ < end_ && *p_ == ',') {
        ++p_;
        return true;
    }
    if (p_ < end_ && *p_ == bracket) {
        ++p_;
        --depth_;
        return false;
    }
    fail();
    return false;
}

bool JsonReader::readKey(QByteArrayView& key)
{
    whiteSpace();
    if (p_ == end_ || *p_ != '"')
        return false;
    // Plain keys (no escapes) are used in place.
    const char* start = p_ + 1;
    const char* q = start;
    while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20
           && static_cast<unsigned char>(*q) < 0x80)
        ++q;
    if (q < end_ && *q == '"') {
        key = QByteArrayView(start, q - start);
        p_ = q + 1;
    } else {
        QString decoded;
        if (!readString(&decoded))
            return false;
        keyBuffer_ = decoded.toUtf8();
        key = keyBuffer_;
    }
    whiteSpace();
    if (p_ == end_ || *p_ != ':')
        return false;
    ++p_;
    return true;
}

// Reads the string at the cursor into `out`, or only checks it when `out` is null. The text is looked
// through once to find its end (and to check its bytes), then decoded straight into a string of the
// size the text can take at most (a string never has more UTF-16 units than its JSON text has bytes),
// so that a long text is made once, without pieces copied together.
bool JsonReader::readString(QString* out)
{
    // At the opening quote.
    ++p_;
    const char* const start = p_;
    bool plain = true;   // ASCII only, no escapes
    const char* q = start;
    while (q < end_ && *q != '"') {
        const auto c = static_cast<unsigned char>(*q);
        if (c < 0x20)
            return false;
        if (c == '\\') {
            // The escape itself is checked below; the byte after the backslash never ends the string.
            plain = false;
            q += 2;
            continue;
        }
        if (c >= 0x80) {
            plain = false;
            const int length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(q),
                                                  reinterpret_cast<const unsigned char*>(end_));
            if (length == 0)
                return false;
            q += length;
            continue;
        }
        ++q;
    }
    if (q >= end_)
        return false;
    const char* const close = q;
    if (plain) {
        if (out) {
            const qsizetype length = close - start;
            if (length < consumedStep) {
                *out = QString::fromLatin1(start, length);
            } else {
                out->resize(length);
                char16_t* to = reinterpret_cast<char16_t*>(out->data());
                for (qsizetype done = 0; done < length;) {
                    const qsizetype step = std::min(consumedStep, length - done);
                    for (qsizetype i = 0; i < step; ++i)
                        to[done + i] = static_cast<unsigned char>(start[done + i]);
                    done += step;
                    if (consumed_)
                        consumed_(start + done);
                }
            }
        }
        p_ = close + 1;
        return true;
    }

    QChar* to = nullptr;
    if (out) {
        out->resize(close - start);
        to = out->data();
    }
    // A byte order mark in the text is a character like any other. A long run goes in steps, which may
    // split a character: the decoder carries its first bytes over to the next step.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const char* run = start;     // start of the pending run of raw bytes (checked above)
    const char* noted = start;   // where the text was last noted as consumed
    const auto note = [&](const char* upTo) {
        if (consumed_ && upTo - noted >= consumedStep) {
            consumed_(upTo);
            noted = upTo;
        }
    };
    const auto flush = [&](const char* end) {
        while (to && end > run) {
            const qsizetype step = std::min<qsizetype>(consumedStep, end - run);
            to = utf8.appendToBuffer(to, QByteArrayView(run, step));
            run += step;
            note(run);
        }
    };
    const auto put = [&](QChar c) {
        if (to)
            *to++ = c;
    };
    q = start;
    while (q < close) {
        if (*q != '\\') {
            ++q;
            continue;
        }
        flush(q);
        const char e = q[1];
        q += 2;
        switch (e) {
        case '"':
            put(QLatin1Char('"'));
            break;
        case '\\':
            put(QLatin1Char('\\'));
            break;
        case '/':
            put(QLatin1Char('/'));
            break;
        case 'b':
            put(QLatin1Char('\b'));
            break;
        case 'f':
            put(QLatin1Char('\f'));
            break;
        case 'n':
            put(QLatin1Char('\n'));
            break;
        case 'r':
            put(QLatin1Char('\r'));
            break;
        case 't':
            put(QLatin1Char('\t'));
            break;
        case 'u': {
            // The closing quote is no hex digit, so an escape never reads past it.
            const auto hex4 = [&](const char* at) {
                if (end_ - at < 4)
                    return -1;
                int v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(at[i]);
                    if (h < 0)
                        return -1;
                    v = v * 16 + h;
                }
                return v;
            };
            const int unit = hex4(q);
            if (unit < 0)
                return false;
            q += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate pairs only with an escaped low one that follows at once.
                const int low = (close - q >= 6 && q[0] == '\\' && q[1] == 'u') ? hex4(q + 2) : -1;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    put(QChar(char16_t(unit)));
                    put(QChar(char16_t(low)));
                    q += 6;
                } else {
                    put(QChar(QChar::ReplacementCharacter));
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                put(QChar(QChar::ReplacementCharacter));
            } else {
                put(QChar(char16_t(unit)));
            }
            break;
        }
        default:
            return false;
        }
        run = q;
        if (to)
            note(q);
    }
    flush(close);
    if (out) {
        out->truncate(to - out->constData());
        // Text of many bytes a character (CJK, say) leaves much of the room unused: it goes back.
        if (out->capacity() - out->size() > std::max<qsizetype>(out->size(), 4096))
            out->squeeze();
    }
    p_ = close + 1;
    return true;
}

void JsonReader::skipString()
{
    if (!readString(nullptr))
        fail();
}

// Checks the number grammar at the cursor and moves past it; `whole` tells whether it had neither a
// fraction nor an exponent.
bool JsonReader::scanNumber(bool& whole)
{
    const char* q = p_;
    whole = true;
    if (q < end_ && *q == '-')
        ++q;
    if (q == end_)
        return false;
    if (*q == '0') {
        ++q;
    } else if (*q >= '1' && *q <= '9') {
        while (q < end_ && *q >= '0' && *q <= '9')
            ++q;
    } else {
        return false;
    }
    if (q < end_ && *q == '.') {
        whole = false;
        ++q;
        if (q == end_ || *q < '0' || *q > '9')
            return false;
        while (q < end_ && *q >= '0' && *q <= '9')
            ++q;
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
        whole = false;
        ++q;
        if (q < end_ && (*q == '+' || *q == '-'))
            ++q;
        if (q == end_ || *q < '0' || *q > '9')
            return false;
        while (q < end_ && *q >= '0' && *q <= '9')
            ++q;
    }
    p_ = q;
    return true;
}

void JsonReader::skip()
{
    whiteSpace();
    if (p_ == end_) {
        fail();
        return;
    }
    switch (*p_) {
    case '{':
        object([this](QByteArrayView) { skip(); });
        return;
    case '[':
        array([this] {
            skip();
            return true;
        });
        return;
    case '"':
        skipString();
        return;
    case 't':
        literal("true");
        return;
    case 'f':
        literal("false");
        return;
    case 'n':
        literal("null");
        return;
    default: {
        bool whole = false;
        if (!scanNumber(whole))
            fail();
        return;
    }
    }
}

JsonReader::Outcome JsonReader::string(QString& out)
{
    return readStringValue(checkOnly_ ? nullptr : &out);
}

JsonReader::Outcome JsonReader::keptString(QString& out)
{
    return readStringValue(&out);
}

JsonReader::Outcome JsonReader::readStringValue(QString* out)
{
    if (out)
        out->clear();
    whiteSpace();
    if (p_ == end_)
        return fail();
    if (*p_ == '"')
        return readString(out) ? Outcome::value : fail();
    if (*p_ == 'n')
        return literal("null") ? Outcome::null : Outcome::mismatch;
    skip();
    return Outcome::mismatch;
}

JsonReader::Outcome JsonReader::integer(qint64& out)
{
    whiteSpace();
    if (p_ == end_)
        return fail();
    if (*p_ == 'n')
        return literal("null") ? Outcome::null : Outcome::mismatch;
    if (*p_ != '-' && (*p_ < '0' || *p_ > '9')) {
        skip();
        return Outcome::mismatch;
    }
    const char* start = p_;
    bool whole = false;
    if (!scanNumber(whole))
        return fail();
    if (whole) {
        const auto [end, error] = std::from_chars(start, p_, out);
        return error == std::errc() && end == p_ ? Outcome::value : Outcome::mismatch;
    }
    double d = 0;
    const auto [end, error] = std::from_chars(start, p_, d);
    // Whole values within the range of a 64-bit integer (2^63 itself is not).
    if (error != std::errc() || end != p_ || !std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0
        || d >= 9223372036854775808.0)
        return Outcome::mismatch;
    out = qint64(d);
    return Outcome::value;
}

JsonReader::Outcome JsonReader::boolean(bool& out)
{
    whiteSpace();
    if (p_ == end_)
        return fail();
    switch (*p_) {
    case 't':
        out = true;
        return literal("true") ? Outcome::value : Outcome::mismatch;
    case 'f':
        out = false;
        return literal("false") ? Outcome::value : Outcome::mismatch;
    case 'n':
        return literal("null") ? Outcome::null : Outcome::mismatch;
    default:
        skip();
        return Outcome::mismatch;
    }
}

}   // namespace tallowpin
