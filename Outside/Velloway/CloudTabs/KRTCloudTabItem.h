// One open tab of another of the person's devices, as the sync service last saw it.
// An immutable value; any thread.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/URL.h"

class KRTCloudTabItem {
public:
    KRTCloudTabItem(std::string uuidString, outside::URL url, std::optional<std::string> title, double lastViewedTime,
                    std::optional<std::string> topicTitle = std::nullopt)
        : uuidString_(std::move(uuidString)),
          url_(std::move(url)),
          title_(std::move(title)),
          lastViewedTime_(lastViewedTime),
          topicTitle_(std::move(topicTitle)) {}

    const std::string& uuidString() const { return uuidString_; }
    const outside::URL& url() const { return url_; }
    const std::optional<std::string>& title() const { return title_; }
    // Seconds since the reference date (2001-01-01 00:00:00 UTC).
    double lastViewedTime() const { return lastViewedTime_; }
    // The topic the tab clustering of its device put it under.
    const std::optional<std::string>& topicTitle() const { return topicTitle_; }

private:
    std::string uuidString_;
    outside::URL url_;
    std::optional<std::string> title_;
    double lastViewedTime_;
    std::optional<std::string> topicTitle_;
};
