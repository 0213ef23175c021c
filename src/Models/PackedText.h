#pragma once

#include "Models/OptionalText.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace tallowpin {

// An optional long text kept as UTF-8: half the bytes of a QString for the mostly Latin texts a
// post's enrichment derives (its summary, recognised text, pivot text, transcript), which a loaded
// list holds for every post and reads only now and then. Reads, compares and converts as
// std::optional<QString> does, but gives the text by value (each read decodes it): for texts read
// rarely, never in a paint. Absent is a null array; a present text is never null (an empty one
// points at a shared empty array), so absent and empty stay apart.
class PackedText {
public:
    PackedText() = default;
    PackedText(std::nullopt_t) {}
    PackedText(const QString& text) : bytes_(pack(text)) {}
    PackedText(const std::optional<QString>& text) : bytes_(text ? pack(*text) : QByteArray()) {}
    PackedText(const OptionalText& text) : bytes_(text ? pack(*text) : QByteArray()) {}
    template <TextSource U>
    PackedText(U&& text) : bytes_(pack(QString(std::forward<U>(text))))
    {}

    bool has_value() const { return !bytes_.isNull(); }
    explicit operator bool() const { return has_value(); }

    // The text; an empty one when absent.
    QString operator*() const { return has_value() ? QString::fromUtf8(bytes_) : QString(); }
    // Access to the text's members, on the text decoded for the expression.
    struct Arrow {
        QString text;
        const QString* operator->() const { return &text; }
    };
    Arrow operator->() const { return Arrow{**this}; }
    QString value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return **this;
    }
    QString value_or(const QString& fallback) const { return has_value() ? **this : fallback; }
    // The text's bytes in UTF-8.
    const QByteArray& utf8() const { return bytes_; }

    void reset() { bytes_ = QByteArray(); }
    template <typename... Args>
    void emplace(Args&&... args)
    {
        bytes_ = pack(QString(std::forward<Args>(args)...));
    }

    operator std::optional<QString>() const { return has_value() ? std::optional<QString>(**this) : std::nullopt; }
    std::optional<QString> optional() const { return *this; }

    friend bool operator==(const PackedText& a, const PackedText& b)
    {
        return a.has_value() == b.has_value() && (!a || a.bytes_ == b.bytes_);
    }
    friend bool operator==(const PackedText& a, std::nullopt_t) { return !a; }
    friend bool operator==(const PackedText& a, const std::optional<QString>& b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    template <TextComparable U>
    friend bool operator==(const PackedText& a, const U& b)
    {
        return a.has_value() && *a == b;
    }

private:
    static QByteArray pack(const QString& text)
    {
        // The encoder makes room for the longest encoding; the text keeps only its own bytes.
        QByteArray bytes = text.toUtf8();
        bytes.squeeze();
        return present(std::move(bytes));
    }
    // A null array becomes the empty one, which is not null.
    static QByteArray present(QByteArray bytes)
    {
        if (bytes.isNull())
            return QByteArray::fromRawData("", 0);
        return bytes;
    }

    QByteArray bytes_;
};

static_assert(sizeof(PackedText) == sizeof(QByteArray));

}   // namespace tallowpin

// An array and nothing else: moved in memory as it stands, as a QByteArray is.
Q_DECLARE_TYPEINFO(tallowpin::PackedText, Q_RELOCATABLE_TYPE);
