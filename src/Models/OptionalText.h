#pragma once

#include <QString>

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace tallowpin {

// The optional kinds of a text: none of them is made into a text or compared as one.
template <typename T>
inline constexpr bool isOptionalTextKind = false;
template <>
inline constexpr bool isOptionalTextKind<std::optional<QString>> = true;
template <>
inline constexpr bool isOptionalTextKind<std::nullopt_t> = true;
class OptionalText;
template <>
inline constexpr bool isOptionalTextKind<OptionalText> = true;
class PackedText;
template <>
inline constexpr bool isOptionalTextKind<PackedText> = true;

// What an optional text is made from besides a QString, as an optional takes it (a literal, a view).
template <typename U>
concept TextSource = !isOptionalTextKind<std::remove_cvref_t<
                         U>> && !std::same_as<std::remove_cvref_t<U>, QString> && std::is_constructible_v<QString, U>;
// What a present text compares equal to.
template <typename U>
concept TextComparable = !isOptionalTextKind<std::remove_cvref_t<U>> && requires(const QString& s, const U& u)
{
    {
        s == u
        } -> std::convertible_to<bool>;
};

// An optional text in the room of one text: 24 bytes, where a std::optional<QString> takes 32 (a
// post holds a dozen and more of them, most absent). Absent is a null QString inside; a present text is
// never null (an empty one points at a shared empty array), so "absent" and "present but empty"
// stay apart as with an optional. Reads, compares and converts as std::optional<QString> does; the
// text is only replaced whole (no writing access to it), so nothing can make a present text null.
class OptionalText {
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) {}
    OptionalText(const QString& text) : text_(present(text)) {}
    OptionalText(QString&& text) : text_(present(std::move(text))) {}
    OptionalText(const std::optional<QString>& text) : text_(text ? present(*text) : QString()) {}
    OptionalText(std::optional<QString>&& text) : text_(text ? present(std::move(*text)) : QString()) {}
    template <TextSource U>
    OptionalText(U&& text) : text_(present(QString(std::forward<U>(text))))
    {}

    bool has_value() const { return !text_.isNull(); }
    explicit operator bool() const { return has_value(); }

    const QString& operator*() const { return text_; }
    const QString* operator->() const { return &text_; }
    const QString& value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return text_;
    }
    QString value_or(const QString& fallback) const { return has_value() ? text_ : fallback; }

    void reset() { text_ = QString(); }
    template <typename... Args>
    const QString& emplace(Args&&... args)
    {
        text_ = present(QString(std::forward<Args>(args)...));
        return text_;
    }

    operator std::optional<QString>() const { return has_value() ? std::optional<QString>(text_) : std::nullopt; }
    std::optional<QString> optional() const { return *this; }

    friend bool operator==(const OptionalText& a, const OptionalText& b)
    {
        return a.has_value() == b.has_value() && (!a || a.text_ == b.text_);
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a; }
    friend bool operator==(const OptionalText& a, const std::optional<QString>& b)
    {
        return a.has_value() == b.has_value() && (!a || a.text_ == *b);
    }
    // A value compares equal when the text is present and equal to it.
    template <TextComparable U>
    friend bool operator==(const OptionalText& a, const U& b)
    {
        return a.has_value() && a.text_ == b;
    }

private:
    // The text as a present one: a null text becomes the empty one, which is not null.
    static QString present(QString text)
    {
        if (text.isNull()) {
            static const char16_t empty[1] = {0};
            return QString::fromRawData(reinterpret_cast<const QChar*>(empty), 0);
        }
        return text;
    }

    QString text_;
};

static_assert(sizeof(OptionalText) == sizeof(QString));

}   // namespace tallowpin

// A text and nothing else: moved in memory as it stands, as a QString is.
Q_DECLARE_TYPEINFO(tallowpin::OptionalText, Q_RELOCATABLE_TYPE);
