#include "Models/JsonReader.h"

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
            lowest = 0xA0;       // no overlong forms
        else if (c == 0xED)
            highest = 0x9F;      // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            lowest = 0x90;
        else if (c == 0xF4)
            highest = 0x8F;      // nothing above U+10FFFF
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

} // namespace

JsonReader::JsonReader(const char* begin, const char* end)
    : p_(begin)
    , end_(end)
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
        if (!readString(decoded))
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

bool JsonReader::readString(QString& out)
{
    // At the opening quote.
    ++p_;
    const char* start = p_;
    bool plain = true;   // ASCII only, no escapes
    const char* q = p_;
    while (q < end_ && *q != '"') {
        const auto c = static_cast<unsigned char>(*q);
        if (c < 0x20)
            return false;
        if (c == '\\' || c >= 0x80) {
            plain = false;
            break;
        }
        ++q;
    }
    if (plain) {
        if (q == end_)
            return false;
        out = QString::fromLatin1(start, q - start);
        p_ = q + 1;
        return true;
    }

    out.clear();
    out.reserve(q - start + 16);
    const char* run = start;   // start of the pending run of raw bytes
    const auto flush = [&](const char* to) {
        if (to > run)
            out.append(QString::fromUtf8(run, to - run));
    };
    q = start;
    while (q < end_) {
        const auto c = static_cast<unsigned char>(*q);
        if (c == '"') {
            flush(q);
            p_ = q + 1;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c >= 0x80) {
            const int length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(q),
                                                  reinterpret_cast<const unsigned char*>(end_));
            if (length == 0)
                return false;
            q += length;
            continue;
        }
        if (c != '\\') {
            ++q;
            continue;
        }
        flush(q);
        if (end_ - q < 2)
            return false;
        const char e = q[1];
        q += 2;
        switch (e) {
        case '"': out.append(QLatin1Char('"')); break;
        case '\\': out.append(QLatin1Char('\\')); break;
        case '/': out.append(QLatin1Char('/')); break;
        case 'b': out.append(QLatin1Char('\b')); break;
        case 'f': out.append(QLatin1Char('\f')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'u': {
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
                const int low = (end_ - q >= 6 && q[0] == '\\' && q[1] == 'u') ? hex4(q + 2) : -1;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out.append(QChar(char16_t(unit)));
                    out.append(QChar(char16_t(low)));
                    q += 6;
                } else {
                    out.append(QChar(QChar::ReplacementCharacter));
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                out.append(QChar(QChar::ReplacementCharacter));
            } else {
                out.append(QChar(char16_t(unit)));
            }
            break;
        }
        default:
            return false;
        }
        run = q;
    }
    return false;
}

void JsonReader::skipString()
{
    QString ignored;
    if (!readString(ignored))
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

} // namespace tallowpin
