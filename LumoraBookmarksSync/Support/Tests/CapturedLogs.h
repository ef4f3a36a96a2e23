// For tests that look for what was logged: the log lines written while a CapturedLogs lives,
// as "category: message" (already redacted). One at a time; thread-safe.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Log/Log.h"

class CapturedLogs {
public:
    // The sink keeps the lines alive: a record that a thread of the library's took the sink
    // for just before this object went away still lands somewhere.
    CapturedLogs() {
        outside::log::setSinkForTesting([state = state_](const outside::log::Record& record) {
            std::lock_guard lock(state->mutex);
            state->lines.push_back(record.category + ": " + record.message);
        });
    }
    ~CapturedLogs() { outside::log::setSinkForTesting(nullptr); }
    std::size_t count(const std::string& line) const {
        std::lock_guard lock(state_->mutex);
        return static_cast<std::size_t>(std::count(state_->lines.begin(), state_->lines.end(), line));
    }
    // Every line written so far, in order.
    std::vector<std::string> lines() const {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->lines.clear();
    }
    // The first line written that begins with `prefix`; "" if none was.
    std::string lineStartingWith(const std::string& prefix) const {
        std::lock_guard lock(state_->mutex);
        const auto& lines = state_->lines;
        auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return it == lines.end() ? std::string() : *it;
    }
    // The first line that begins with `prefix`, once one is written (the main queue runs
    // meanwhile, for 10 s at most); "" if none was.
    std::string waitForLineStartingWith(const std::string& prefix) {
        std::string found;
        runMainUntil([&] { return !(found = lineStartingWith(prefix)).empty(); });
        return found;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Debug-level lines are written while one of these lives (they are dropped by default).
struct DebugLinesWritten {
    DebugLinesWritten() { outside::log::setDebugLoggingEnabled(true); }
    ~DebugLinesWritten() { outside::log::setDebugLoggingEnabled(false); }
};
