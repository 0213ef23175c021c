#pragma once

#include <QDeadlineTimer>

#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

namespace tallowpin {

// Runs `operation` under one time limit. The operation gets the deadline and hands the time left to
// every step it takes (each child process gets what remains, see FfmpegTool); a step that reaches the
// deadline is killed and gives up. When the deadline has passed by the time the operation returns, its
// value is dropped and the call gives nothing, so a late or partial answer never counts.
template <typename Operation>
auto withTimeout(std::chrono::milliseconds limit, Operation&& operation)
    -> std::optional<std::invoke_result_t<Operation, const QDeadlineTimer&>>
{
    const QDeadlineTimer deadline(limit);
    auto value = std::forward<Operation>(operation)(deadline);
    if (deadline.hasExpired())
        return std::nullopt;
    return value;
}

}   // namespace tallowpin
