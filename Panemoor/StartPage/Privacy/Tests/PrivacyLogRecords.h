// Test support: the records the privacy classes log while one of these lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Outside/Log/Log.h"

class PrivacyLogRecords {
public:
    PrivacyLogRecords() {
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            std::lock_guard lock(mutex_);
            records_.push_back(record);
        });
    }
    ~PrivacyLogRecords() { outside::log::setSinkForTesting(nullptr); }
    PrivacyLogRecords(const PrivacyLogRecords&) = delete;
    PrivacyLogRecords& operator=(const PrivacyLogRecords&) = delete;

    // The messages of `category` at `level`, in the order written.
    std::vector<std::string> messages(const std::string& category, outside::log::Level level) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& record : records_)
            if (record.category == category && record.level == level) found.push_back(record.message);
        return found;
    }

private:
    std::mutex mutex_;
    std::vector<outside::log::Record> records_;
};
