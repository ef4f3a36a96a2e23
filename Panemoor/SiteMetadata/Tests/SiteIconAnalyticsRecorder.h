// Test support: records the site icon reports of the shared analytics logger as lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

// Keeps the site icon reports as lines: "complete <type> <path> <w>x<h> <ok> <off-screen> <attempts>"
// and "fail <type> <path> <off-screen> <status> <error code>".
class SiteIconAnalyticsRecorder : public KRTAnalyticsLogger {
public:
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void didCompleteSiteIconFetchOfType(std::int64_t type, const std::optional<outside::URL>& iconURL, double width, double height,
                                        bool didSucceed, bool offScreen, std::int64_t attempts) override {
        add("complete " + std::to_string(type) + " " + (iconURL ? iconURL->path() : "-") + " " + std::to_string(int(width)) + "x" +
            std::to_string(int(height)) + " " + std::to_string(didSucceed) + " " + std::to_string(offScreen) + " " +
            std::to_string(attempts));
    }
    void didFailSiteIconDownloadForFetchType(std::int64_t type, const std::optional<outside::URL>& iconURL, double, double, bool offScreen,
                                             const std::optional<outside::URLResponse>& response,
                                             const std::optional<outside::Error>& error) override {
        add("fail " + std::to_string(type) + " " + (iconURL ? iconURL->path() : "-") + " " + std::to_string(offScreen) + " " +
            (response ? std::to_string(response->statusCode) : "-") + " " + (error ? std::to_string(error->code) : "-"));
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Sets the shared analytics logger for the lifetime of the scope, also when a test fails.
class SiteIconAnalyticsScope {
public:
    explicit SiteIconAnalyticsScope(std::shared_ptr<KRTAnalyticsLogger> logger) { KRTAnalyticsLogger::setSharedLogger(std::move(logger)); }
    ~SiteIconAnalyticsScope() { KRTAnalyticsLogger::setSharedLogger(nullptr); }
    SiteIconAnalyticsScope(const SiteIconAnalyticsScope&) = delete;
    SiteIconAnalyticsScope& operator=(const SiteIconAnalyticsScope&) = delete;
};
