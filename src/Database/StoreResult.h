#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace tallowpin {

// The outcome of one store job: the value, or the text of the DatabaseError that ended it.
// Failures travel as values because an exception would skip every later step of a QFuture chain.
template <typename T>
struct StoreResult {
    std::optional<T> value;
    QString error;
    bool storageFull = false;   // the failure was for lack of room (DatabaseError::isStorageFull)
    bool readOnly = false;      // the library is kept as found (damaged): the write was refused

    static StoreResult success(T v) { return StoreResult{std::optional<T>(std::move(v)), QString()}; }
    static StoreResult failure(QString text, bool full = false, bool refused = false)
    {
        return StoreResult{std::nullopt, std::move(text), full, refused};
    }

    bool ok() const { return value.has_value(); }
    // The value, or `fallback` when the job failed (most callers treat a failure as an empty result).
    T valueOr(T fallback) const { return value ? *value : std::move(fallback); }
};

template <>
struct StoreResult<void> {
    bool succeeded = true;
    QString error;
    bool storageFull = false;
    bool readOnly = false;

    static StoreResult success() { return StoreResult{true, QString()}; }
    static StoreResult failure(QString text, bool full = false, bool refused = false)
    {
        return StoreResult{false, std::move(text), full, refused};
    }

    bool ok() const { return succeeded; }
};

}   // namespace tallowpin
