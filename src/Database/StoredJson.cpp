/*
 * Builds JSON text by appending to one string, with no document tree in between. Each public
 * function makes a Writer, sends brackets, keys and values through it in order, and moves the text
 * out as its last step. The helpers pass along one flag per object that tells whether a comma is
 * due. A value the Writer will not write sets a failure flag that nothing clears, so the loops can
 * stop early and the final step gives nothing instead of a half-written text.
 */
#include "Database/StoredJson.h"

namespace tallowpin::StoredJson {

namespace {

// Appends to one text; `failed` once a value cannot be written here.
class Writer {
public:
    Writer() { out_.reserve(256); }

    bool failed() const { return failed_; }
    // Callable only on an rvalue, because it moves the buffer out: the writer is spent afterwards.
    std::optional<QString> text() &&
    {
        if (failed_)
            return std::nullopt;
        return std::move(out_);
    }

    // Nothing is escaped here, so these take only the punctuation of the JSON itself; text from a
    // record goes through string().
    void raw(QLatin1StringView text) { out_ += text; }
    void raw(QChar c) { out_ += c; }

    // A string, escaped as QJsonDocument escapes it: the quote, the backslash and the control
    // characters (by their short forms where JSON has one, else \u00xx in small letters); everything
    // else as it is. A surrogate that is not half of a pair is left to QJsonDocument.
    void string(const QString& value)
    {
        out_ += QLatin1Char('"');
        const QChar* begin = value.constData();
        const QChar* end = begin + value.size();
        const QChar* plain = begin;   // the start of the run not yet copied
        for (const QChar* c = begin; c != end; ++c) {
            const char16_t u = c->unicode();
            // The usual case: the character stays in the open run and is copied later with its
            // neighbours. For a"b, the quote makes the run a go out, then the escaped quote, and b
            // follows after the loop.
            if (u >= 0x20 && u != u'"' && u != u'\\' && !QChar::isSurrogate(u))
                continue;
            // The end is checked before the next character is read. A whole pair stays in the run,
            // and stepping over its low half keeps the next pass from taking that half for a lone
            // one.
            if (QChar::isHighSurrogate(u) && c + 1 != end && (c + 1)->isLowSurrogate()) {
                ++c;
                continue;
            }
            if (QChar::isSurrogate(u)) {
                // The text is left without its closing quote, which is never seen: text() gives
                // nothing once this flag is set.
                failed_ = true;
                return;
            }
            // Copies the run before this character, which may be empty, and starts the next one
            // behind it, so that the character itself appears only in its escaped form.
            out_.append(plain, c - plain);
            plain = c + 1;
            escape(u);
        }
        out_.append(plain, end - plain);
        out_ += QLatin1Char('"');
    }

    // An integral number as QJsonDocument writes a double that holds it: whole, while it is far from
    // the sizes where it takes the exponent form.
    void number(qint64 value)
    {
        constexpr qint64 wholeBelow = 1'000'000'000'000'000;
        // The limit itself is refused on both sides: 999'999'999'999'999 is written in full,
        // 1'000'000'000'000'000 and its negative are not.
        if (value <= -wholeBelow || value >= wholeBelow) {
            failed_ = true;
            return;
        }
        out_ += QString::number(value);
    }

    // "key": within an object, whose keys the caller gives in sorted order.
    void key(QLatin1StringView name, bool& first)
    {
        // The caller sets the flag to true after each opening brace, and the first key actually
        // written clears it. Optional keys can thus be missing anywhere, even at the start,
        // without leaving a stray comma.
        if (!first)
            out_ += QLatin1Char(',');
        first = false;
        out_ += QLatin1Char('"');
        out_ += name;
        out_ += QLatin1String("\":");
    }

private:
    void escape(char16_t u)
    {
        out_ += QLatin1Char('\\');
        switch (u) {
        case u'"':
            out_ += QLatin1Char('"');
            return;
        case u'\\':
            out_ += QLatin1Char('\\');
            return;
        case u'\b':
            out_ += QLatin1Char('b');
            return;
        case u'\f':
            out_ += QLatin1Char('f');
            return;
        case u'\n':
            out_ += QLatin1Char('n');
            return;
        case u'\r':
            out_ += QLatin1Char('r');
            return;
        case u'\t':
            out_ += QLatin1Char('t');
            return;
        default:
            break;
        }
        static constexpr char digits[] = "0123456789abcdef";
        out_ += QLatin1String("u00");
        // Two digits are enough, since only characters below 0x20 get this far. For 0x1b the high
        // half is 1 and the low half 11, so u001b follows the backslash.
        out_ += QLatin1Char(digits[(u >> 4) & 0xf]);
        out_ += QLatin1Char(digits[u & 0xf]);
    }

    QString out_;
    bool failed_ = false;
};

// An absent value leaves out the key as well, instead of writing null; a present but empty text is
// still written, as a pair of quotes.
void optionalText(Writer& w, QLatin1StringView name, const std::optional<QString>& value, bool& first)
{
    if (!value)
        return;
    w.key(name, first);
    w.string(*value);
}

void text(Writer& w, QLatin1StringView name, const QString& value, bool& first)
{
    w.key(name, first);
    w.string(value);
}

void optionalNumber(Writer& w, QLatin1StringView name, const std::optional<qint64>& value, bool& first)
{
    if (!value)
        return;
    w.key(name, first);
    w.number(*value);
}

// The keys of each form in the order QJsonObject keeps them (sorted).
void media(Writer& w, const QList<MediaItem>& items)
{
    // Writes into the caller's writer, as the list may stand alone or inside a quoted post; a
    // failure is left for the caller's text() to report.
    w.raw(QLatin1Char('['));
    for (qsizetype i = 0; i < items.size() && !w.failed(); ++i) {
        const MediaItem& m = items[i];
        if (i > 0)
            w.raw(QLatin1Char(','));
        w.raw(QLatin1Char('{'));
        bool first = true;
        optionalText(w, QLatin1StringView("alt"), m.alt, first);
        optionalNumber(w, QLatin1StringView("height"), m.height, first);
        optionalText(w, QLatin1StringView("localPath"), m.localPath, first);
        text(w, QLatin1StringView("type"), m.type, first);
        text(w, QLatin1StringView("url"), m.url, first);
        optionalText(w, QLatin1StringView("video"), m.video, first);
        optionalNumber(w, QLatin1StringView("width"), m.width, first);
        w.raw(QLatin1Char('}'));
    }
    w.raw(QLatin1Char(']'));
}

}   // namespace

std::optional<QString> mediaList(const QList<MediaItem>& items)
{
    if (items.isEmpty())
        return QStringLiteral("[]");
    Writer w;
    media(w, items);
    return std::move(w).text();
}

std::optional<QString> linkList(const QList<LinkItem>& items)
{
    if (items.isEmpty())
        return QStringLiteral("[]");
    Writer w;
    w.raw(QLatin1Char('['));
    for (qsizetype i = 0; i < items.size() && !w.failed(); ++i) {
        const LinkItem& l = items[i];
        if (i > 0)
            w.raw(QLatin1Char(','));
        w.raw(QLatin1Char('{'));
        bool first = true;
        // The order of these calls is the order of the keys in the text, and it goes by the
        // written key, not the field: shortLink is sorted as "short".
        optionalText(w, QLatin1StringView("display"), l.display, first);
        optionalText(w, QLatin1StringView("expanded"), l.expanded, first);
        optionalText(w, QLatin1StringView("short"), l.shortLink, first);
        w.raw(QLatin1Char('}'));
    }
    w.raw(QLatin1Char(']'));
    return std::move(w).text();
}

std::optional<QString> quoted(const QuotedTweet& q)
{
    Writer w;
    w.raw(QLatin1Char('{'));
    bool first = true;
    w.key(QLatin1StringView("author"), first);
    {
        w.raw(QLatin1Char('{'));
        // The author is an object of its own and needs its own flag. The outer one is already
        // false here, which puts the comma before "id" further down.
        bool inner = true;
        optionalText(w, QLatin1StringView("avatar"), q.author.avatar, inner);
        text(w, QLatin1StringView("handle"), q.author.handle, inner);
        optionalText(w, QLatin1StringView("id"), q.author.id, inner);
        text(w, QLatin1StringView("name"), q.author.name, inner);
        w.raw(QLatin1Char('}'));
    }
    text(w, QLatin1StringView("id"), q.id, first);
    // An absent list leaves the key out, while a list without items is written as [].
    if (q.media) {
        w.key(QLatin1StringView("media"), first);
        media(w, *q.media);
    }
    text(w, QLatin1StringView("text"), q.text, first);
    text(w, QLatin1StringView("url"), q.url, first);
    w.raw(QLatin1Char('}'));
    return std::move(w).text();
}

std::optional<QString> textList(const QStringList& texts)
{
    if (texts.isEmpty())
        return QStringLiteral("[]");
    Writer w;
    w.raw(QLatin1Char('['));
    for (qsizetype i = 0; i < texts.size() && !w.failed(); ++i) {
        if (i > 0)
            w.raw(QLatin1Char(','));
        w.string(texts[i]);
    }
    w.raw(QLatin1Char(']'));
    return std::move(w).text();
}

}   // namespace tallowpin::StoredJson
