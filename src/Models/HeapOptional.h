#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace tallowpin {

// An optional value kept in a block of its own, for a large member that most records lack: the record
// holds one pointer where a std::optional would hold the whole value. Reads and writes as an
// optional does (a copy is a copy of the value, compared by value); an absent value takes no block.
template <typename T>
class HeapOptional {
public:
    HeapOptional() = default;
    HeapOptional(std::nullopt_t) {}
    HeapOptional(const T& value) : value_(std::make_unique<T>(value)) {}
    HeapOptional(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
    HeapOptional(const std::optional<T>& value) : value_(value ? std::make_unique<T>(*value) : nullptr) {}
    HeapOptional(std::optional<T>&& value) : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    HeapOptional(const HeapOptional& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    ~HeapOptional() = default;

    HeapOptional& operator=(const HeapOptional& other)
    {
        if (this != &other)
            value_ = other ? std::make_unique<T>(*other) : nullptr;
        return *this;
    }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(std::nullopt_t)
    {
        reset();
        return *this;
    }

    bool has_value() const { return bool(value_); }
    explicit operator bool() const { return has_value(); }

    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }

    void reset() { value_.reset(); }
    template <typename... Args>
    T& emplace(Args&&... args)
    {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    T value_or(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    friend bool operator==(const HeapOptional& a, const HeapOptional& b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const HeapOptional& a, std::nullopt_t) { return !a; }
    friend bool operator==(const HeapOptional& a, const std::optional<T>& b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }

private:
    std::unique_ptr<T> value_;
};

}   // namespace tallowpin
