// Waiting for a session's answer in a test, with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "Outside/Base/Result.h"
#include "Outside/LanguageModel/LanguageModelError.h"

namespace outside::lm::testing {

// Calls `start` with a completion and waits up to a minute for its answer (a failed test and
// Cancelled when none comes).
template <typename Answer, typename Start>
Result<Answer> waitForAnswer(Start start) {
    auto promise = std::make_shared<std::promise<Result<Answer>>>();
    auto future = promise->get_future();
    start([promise](Result<Answer> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within 60 s";
        return makeError(LanguageModelErrorCode::Cancelled, "no answer");
    }
    return future.get();
}

}  // namespace outside::lm::testing
