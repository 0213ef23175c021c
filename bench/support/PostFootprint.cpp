#include "support/PostFootprint.h"

#include <set>

#include <malloc.h>

namespace tallowpin::bench {

namespace {

// The bytes glibc keeps for the block at `p`: its usable size and the chunk header.
double blockBytes(const void* p)
{
    return p ? double(malloc_usable_size(const_cast<void*>(p)) + sizeof(std::size_t)) : 0;
}

class Counter {
public:
    explicit Counter(PostFootprint& out) : out_(out) {}

    // A text's block (a QString's, or the UTF-8 array of a packed text).
    template <typename Array>
    void array(const Array& s, double& into)
    {
        const void* block = const_cast<Array&>(s).data_ptr().d_ptr();
        if (!block)
            return;
        const bool sharedBlock = !s.isDetached();
        if (sharedBlock && !seen_.insert(block).second)
            return;
        (sharedBlock ? out_.shared : into) += blockBytes(block);
        out_.spare += double(s.capacity() - s.size()) * sizeof(typename Array::value_type);
        ++out_.blocks;
    }
    void text(const QString& s, double& into) { array(s, into); }
    void text(const PackedText& s, double& into)
    {
        if (s)
            array(s.utf8(), into);
    }
    void text(const OptionalText& s, double& into)
    {
        if (s)
            text(*s, into);
    }
    template <typename T>
    void list(const QList<T>& l)
    {
        // A list's header lies right before its elements (16 bytes, for elements aligned to at most 8),
        // for a list filled from its start as a read fills it.
        static_assert(alignof(T) <= 8);
        const void* block = l.capacity() > 0 ? reinterpret_cast<const char*>(l.constData()) - 16 : nullptr;
        if (!block)
            return;
        const bool sharedBlock = !l.isDetached();
        if (sharedBlock && !seen_.insert(block).second)
            return;
        (sharedBlock ? out_.shared : out_.lists) += blockBytes(block);
        out_.spare += double(l.capacity() - l.size()) * sizeof(T);
        ++out_.blocks;
    }
    // A list of repeated short texts (tags, labels): its own block, the texts shared.
    void sharedTexts(const QStringList& texts)
    {
        list(texts);
        for (const QString& t : texts)
            text(t, out_.shared);
    }
    void author(const Author& a)
    {
        text(a.id, out_.shared);
        text(a.name, out_.shared);
        text(a.handle, out_.shared);
        text(a.avatar, out_.shared);
    }
    void media(const QList<MediaItem>& items)
    {
        list(items);
        for (const MediaItem& item : items) {
            text(item.type, out_.ownTexts);
            text(item.url, out_.ownTexts);
            text(item.video, out_.ownTexts);
            text(item.alt, out_.ownTexts);
            text(item.localPath, out_.ownTexts);
        }
    }

private:
    PostFootprint& out_;
    std::set<const void*> seen_;
};

}   // namespace

PostFootprint footprintOf(const QList<Bookmark>& posts)
{
    PostFootprint out;
    out.records = double(posts.size()) * sizeof(Bookmark);
    Counter count(out);
    for (const Bookmark& b : posts) {
        count.text(b.id, out.ownTexts);
        count.text(b.url, out.ownTexts);
        count.text(b.text, out.ownTexts);
        count.text(b.note, out.ownTexts);
        count.text(b.lang, out.shared);
        count.author(b.author);
        count.media(b.media);
        count.list(b.links);
        for (const LinkItem& link : b.links) {
            count.text(link.shortLink, out.ownTexts);
            count.text(link.expanded, out.ownTexts);
            count.text(link.display, out.ownTexts);
        }
        if (b.quoted) {
            out.records += blockBytes(&*b.quoted);   // a quoted post's record is a block of its own
            ++out.blocks;
            count.text(b.quoted->id, out.ownTexts);
            count.text(b.quoted->url, out.ownTexts);
            count.text(b.quoted->text, out.ownTexts);
            count.author(b.quoted->author);
            if (b.quoted->media)
                count.media(*b.quoted->media);
        }
        count.text(b.categoryId, out.shared);
        count.sharedTexts(b.tags);
        count.text(b.summary, out.derivedTexts);
        count.text(b.ocrText, out.derivedTexts);
        count.text(b.categorySource, out.shared);
        count.text(b.translatedText, out.derivedTexts);
        count.text(b.translatedLang, out.shared);
        count.sharedTexts(b.visionLabels);
        count.text(b.pivotText, out.derivedTexts);
        count.text(b.decidedBy, out.shared);
        count.text(b.transcript, out.derivedTexts);
    }
    return out;
}

}   // namespace tallowpin::bench
