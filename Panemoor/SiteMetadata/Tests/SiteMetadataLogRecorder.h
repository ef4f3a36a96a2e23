// Test support: keeps the log records written while it records, with their activities.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Log/Log.h"

// Records from construction until stop() (or destruction).
class SiteMetadataLogRecorder {
public:
    SiteMetadataLogRecorder() {
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            std::lock_guard lock(mutex_);
            records_.push_back(record);
        });
    }
    ~SiteMetadataLogRecorder() { stop(); }
    SiteMetadataLogRecorder(const SiteMetadataLogRecorder&) = delete;
    SiteMetadataLogRecorder& operator=(const SiteMetadataLogRecorder&) = delete;

    void stop() {
        if (stopped_) return;
        stopped_ = true;
        outside::log::setSinkForTesting(nullptr);
    }
    // The activity of the first record whose message starts with `start`, if any.
    std::optional<std::uint64_t> activityOfFirstLineStartingWith(const std::string& start) {
        std::lock_guard lock(mutex_);
        for (const auto& record : records_) {
            if (record.message.rfind(start, 0) == 0) return record.activityID;
        }
        return std::nullopt;
    }
    // Whether a record starts with `start`.
    bool hasLineStartingWith(const std::string& start) {
        std::lock_guard lock(mutex_);
        for (const auto& record : records_) {
            if (record.message.rfind(start, 0) == 0) return true;
        }
        return false;
    }
    // Whether a record of that subsystem and category starts with `start`.
    bool hasLineOnHandleStartingWith(const std::string& subsystem, const std::string& category, const std::string& start) {
        std::lock_guard lock(mutex_);
        for (const auto& record : records_) {
            if (record.subsystem == subsystem && record.category == category && record.message.rfind(start, 0) == 0) return true;
        }
        return false;
    }
    // Whether a record inside the activity starts with `start`.
    bool hasLineInActivity(std::uint64_t activity, const std::string& start) {
        std::lock_guard lock(mutex_);
        for (const auto& record : records_) {
            if (record.activityID == activity && record.message.rfind(start, 0) == 0) return true;
        }
        return false;
    }

    // The whole messages inside the activity that start with `start`, in the order logged.
    std::vector<std::string> linesInActivityStartingWith(std::uint64_t activity, const std::string& start) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        for (const auto& record : records_) {
            if (record.activityID == activity && record.message.rfind(start, 0) == 0) lines.push_back(record.message);
        }
        return lines;
    }

private:
    std::mutex mutex_;
    std::vector<outside::log::Record> records_;
    bool stopped_ = false;
};
