// Tabs for resume browsing tests: closed tabs with their times, and other devices' tabs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusterManager.h"

namespace resume_browsing_test {

class ClosedTab : public KRTResumeBrowsingRecentlyClosedTabItem {
public:
    std::string identifierValue;
    double lastSelected = 0;
    std::optional<std::string> summary;
    std::optional<std::string> titleValue = "Page";
    std::optional<outside::URL> url;
    std::optional<std::string> topic = "Topic";
    outside::Date closed;

    std::string identifier() const override { return identifierValue; }
    double lastSelectedTime() const override { return lastSelected; }
    std::optional<std::string> summaryText() const override { return summary; }
    std::optional<std::string> title() const override { return titleValue; }
    std::optional<outside::URL> URL() const override { return url; }
    std::optional<std::string> topicTitle() const override { return topic; }
    outside::Date dateClosed() const override { return closed; }
};

// A closed tab of `topic` at `path`, last selected and closed `secondsAgo` before now.
inline std::shared_ptr<ClosedTab> closedTab(const std::string& topic, const std::string& path, double secondsAgo) {
    auto tab = std::make_shared<ClosedTab>();
    const auto now = outside::dispatch::wallNow();
    tab->identifierValue = topic + path;
    tab->topic = topic;
    tab->titleValue = "Page " + path;
    tab->url = outside::URL::parse("https://example.com/" + path);
    tab->lastSelected = now.addingSeconds(-secondsAgo).secondsSinceReferenceDate;
    tab->closed = now.addingSeconds(-secondsAgo);
    return tab;
}

// A tab of the device `deviceUUID` (none: a device without identifier) viewed `secondsAgo`.
inline KRTRecentItemPtr remoteTab(const std::string& topic, const std::string& path, double secondsAgo, std::optional<std::string> deviceUUID) {
    const auto url = *outside::URL::parse("https://remote.example/" + path);
    auto item = std::make_shared<KRTRecentItem>(path, url, outside::dispatch::wallNow().addingSeconds(-secondsAgo));
    item->setTitle("Remote " + path);
    item->setTopicTitle(topic);
    item->setCloudTab(std::make_shared<const KRTCloudTabItem>("cloud-" + path, url, "Remote " + path, 0.0, topic));
    item->setDevice(std::make_shared<const KRTCloudTabProvider>("Laptop", "Laptop", "com.zantic.computer.laptop",
                                                                std::vector<std::shared_ptr<const KRTCloudTabItem>>{}, deviceUUID));
    return item;
}

class FixedTabs : public KRTResumeBrowsingClusterManagerDelegate {
public:
    std::vector<KRTRecentItemPtr> remote;
    std::vector<KRTResumeBrowsingRecentlyClosedTabItemPtr> closed;
    int remoteAsks = 0;
    int closedAsks = 0;
    std::vector<KRTRecentItemPtr> remoteTabsWithProfileIdentifier(const std::string&, KRTResumeBrowsingClusterManager&) override {
        ++remoteAsks;
        return remote;
    }
    std::vector<KRTResumeBrowsingRecentlyClosedTabItemPtr> recentlyClosedTabsWithProfileIdentifier(const std::string&,
                                                                                                   KRTResumeBrowsingClusterManager&) override {
        ++closedAsks;
        return closed;
    }
};

}  // namespace resume_browsing_test
