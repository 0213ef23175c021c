#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace tallowpin {

// A strict, single-pass reader of JSON text (RFC 8259, UTF-8) that decodes straight into records, without
// building a document first. It keeps two kinds of fault apart:
// - the text is not JSON (`failed()`): reading stops, nothing read may be used;
// - a value has another type than the reader asked for: that value is consumed whole and reported as
//   `mismatch`, so the caller decides (a later duplicate key may still put a good value in its place).
// Every typed read consumes exactly one value, whatever its type. Strings are checked to be valid UTF-8;
// an escaped lone surrogate becomes U+FFFD. Nesting deeper than `maxDepth` counts as not JSON.
class JsonReader {
public:
    enum class Outcome { value, null, mismatch };
    static constexpr int maxDepth = 512;

    JsonReader(const char* begin, const char* end);
    explicit JsonReader(QByteArrayView text) : JsonReader(text.data(), text.data() + text.size()) {}

    bool failed() const { return failed_; }
    // Where reading goes on: just past the last value read.
    const char* position() const { return p_; }
    // True when only white space is left (and nothing failed).
    bool atEnd();

    // A string; in check-only mode (see setCheckOnly) it is checked as it would be read, and `out` is left
    // empty.
    Outcome string(QString& out);
    // A string, kept in check-only mode too (an id that decides what a check counts, say).
    Outcome keptString(QString& out);
    // Whether string() only checks: a pass that looks whether a text can be read, and never uses its
    // texts, need not make them.
    void setCheckOnly(bool checkOnly) { checkOnly_ = checkOnly; }
    // Told, now and then while a long string is read, that the text before `upTo` will not be read
    // again (a reader that owns the text may let it go as it goes).
    void setOnConsumed(std::function<void(const char* upTo)> consumed) { consumed_ = std::move(consumed); }
    // A whole number representable as a 64-bit integer: 12 and 12.0 and 1e2 are, 12.5 and 1e30 are not.
    Outcome integer(qint64& out);
    Outcome boolean(bool& out);
    // Consumes any value.
    void skip();

    // An object: `member(key)` is called for every member and must consume its value with one read.
    // Keys arrive as UTF-8 and are matched exactly.
    template <typename Member>
    Outcome object(Member member)
    {
        const Outcome start = open('{');
        if (start != Outcome::value)
            return start;
        if (close('}'))
            return Outcome::value;
        for (;;) {
            QByteArrayView key;
            if (!readKey(key))
                return fail();
            member(key);
            if (failed_)
                return Outcome::mismatch;
            if (!next('}'))
                return failed_ ? Outcome::mismatch : Outcome::value;
        }
    }

    // An array: `element()` is called for every element, must consume it with one read and returns whether
    // it was of the wanted type. Any element that was not makes the whole array a mismatch.
    template <typename Element>
    Outcome array(Element element)
    {
        const Outcome start = open('[');
        if (start != Outcome::value)
            return start;
        if (close(']'))
            return Outcome::value;
        bool allGood = true;
        for (;;) {
            if (!element())
                allGood = false;
            if (failed_)
                return Outcome::mismatch;
            if (!next(']'))
                return failed_ ? Outcome::mismatch : (allGood ? Outcome::value : Outcome::mismatch);
        }
    }

private:
    Outcome fail();
    void whiteSpace();
    bool literal(const char* word);
    // Starts a container: `value` when it opens with `bracket`, `null` for null, `mismatch` (consumed) else.
    Outcome open(char bracket);
    // Ends the container when `bracket` comes next.
    bool close(char bracket);
    // After a member or element: true when a comma follows, false at `bracket` (or a syntax fault).
    bool next(char bracket);
    bool readKey(QByteArrayView& key);
    Outcome readStringValue(QString* out);
    bool readString(QString* out);
    bool scanNumber(bool& whole);
    void skipString();

    const char* p_;
    const char* end_;
    int depth_ = 0;
    bool failed_ = false;
    bool checkOnly_ = false;
    std::function<void(const char*)> consumed_;
    QByteArray keyBuffer_;
};

}   // namespace tallowpin
