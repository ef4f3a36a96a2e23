// For tests that look for what was logged: the log lines written while a CapturedLogs lives,
// as "category: message" (already redacted). One at a time; thread-safe.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Log/Log.h"

class CapturedLogs {
public:
    CapturedLogs() {
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            std::lock_guard lock(mutex_);
            lines_.push_back(record.category + ": " + record.message);
        });
    }
    ~CapturedLogs() { outside::log::setSinkForTesting(nullptr); }
    std::size_t count(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
    }
    // Every line written so far, in order.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // The first line written that begins with `prefix`; "" if none was.
    std::string lineStartingWith(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return it == lines_.end() ? std::string() : *it;
    }
    // The first line that begins with `prefix`, once one is written (the main queue runs
    // meanwhile, for 10 s at most); "" if none was.
    std::string waitForLineStartingWith(const std::string& prefix) {
        std::string found;
        runMainUntil([&] { return !(found = lineStartingWith(prefix)).empty(); });
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
