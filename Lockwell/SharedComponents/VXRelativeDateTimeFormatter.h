// The distance from one date to another as words in the user's language ("3 days ago",
// "in 2 hours"): the largest whole unit of the distance, always with a number (never "tomorrow"
// or "yesterday"). `historyRelativeDateFormatter()` is the process's one formatter, made on first
// use and kept, shared by the history rows and every other relative date.
//
// Thread-safe: formatting takes a lock (ICU formatters are not reentrant). A date that cannot be
// formatted reads as its ISO 8601 text.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Outside/Dispatch/Date.h"

class VXRelativeDateTimeFormatter {
public:
    VXRelativeDateTimeFormatter();
    ~VXRelativeDateTimeFormatter();
    VXRelativeDateTimeFormatter(const VXRelativeDateTimeFormatter&) = delete;
    VXRelativeDateTimeFormatter& operator=(const VXRelativeDateTimeFormatter&) = delete;

    std::string localizedString(outside::Date date, outside::Date relativeTo) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    mutable std::mutex mutex_;
};

const VXRelativeDateTimeFormatter& historyRelativeDateFormatter();
