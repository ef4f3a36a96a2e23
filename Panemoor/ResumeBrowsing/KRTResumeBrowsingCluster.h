// The resume browsing model: a cluster of pages to pick up again (tabs of another device, or
// tabs closed lately), its items, the topic of an item, and the device description of a
// remote cluster. The cluster manager fills them; the browser reads them.
//
// Built and read on one thread; a cluster once handed out is not changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/PageContext/KRTPageContext.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusterItem.h"

enum class KRTResumeBrowsingClusterKind : std::int64_t { remote = 0, recentlyClosed = 1 };
enum class KRTAnyResumeBrowsingClusterItemKind : std::int64_t { remote = 0, recentlyClosed = 1 };

class KRTTabClusteringTopic {
public:
    KRTTabClusteringTopic(std::string topicTitle, std::shared_ptr<const panemoor::resume_browsing::UUIDBox> topicIDBox)
        : topicTitle_(std::move(topicTitle)), topicIDBox_(std::move(topicIDBox)) {}
    const std::string& topicTitle() const { return topicTitle_; }
    void setTopicTitle(std::string title) { topicTitle_ = std::move(title); }
    const outside::UUID& topicID() const { return topicIDBox_->wrapped; }
    // A new topic with the same title and the same identifier box.
    std::shared_ptr<KRTTabClusteringTopic> copy() const { return std::make_shared<KRTTabClusteringTopic>(topicTitle_, topicIDBox_); }

private:
    std::string topicTitle_;
    std::shared_ptr<const panemoor::resume_browsing::UUIDBox> topicIDBox_;
};

class KRTAnyResumeBrowsingClusterItem {
public:
    KRTAnyResumeBrowsingClusterItem();

    const KRTResumeBrowsingClusterItemPtr& tab() const { return tab_; }
    void setTab(KRTResumeBrowsingClusterItemPtr tab) { tab_ = std::move(tab); }
    const std::string& profileIdentifier() const { return profileIdentifier_; }
    void setProfileIdentifier(std::string value) { profileIdentifier_ = std::move(value); }
    KRTAnyResumeBrowsingClusterItemKind kind() const { return kind_; }
    void setKind(KRTAnyResumeBrowsingClusterItemKind kind) { kind_ = kind; }
    const std::string& uuidString() const { return uuidString_; }
    void setUuidString(std::string value) { uuidString_ = std::move(value); }
    const std::string& title() const { return title_; }
    void setTitle(std::string value) { title_ = std::move(value); }
    const std::string& topicTitle() const { return topicTitle_; }
    void setTopicTitle(std::string value) { topicTitle_ = std::move(value); }
    outside::Date lastViewedDate() const { return dateBox_->wrapped; }
    void setDateBox(std::shared_ptr<const panemoor::resume_browsing::DateBox> box) { dateBox_ = std::move(box); }
    const outside::URL& url() const { return urlBox_->wrapped; }
    void setURLBox(std::shared_ptr<const panemoor::resume_browsing::URLBox> box) { urlBox_ = std::move(box); }
    const std::shared_ptr<const panemoor::resume_browsing::UUIDBox>& topicIDBox() const { return topicIDBox_; }
    void setTopicIDBox(std::shared_ptr<const panemoor::resume_browsing::UUIDBox> box) { topicIDBox_ = std::move(box); }

    // Role 2 (resume browsing), with the closed tab's summary; its topic is the item's.
    std::shared_ptr<KRTPageContext> pageContext() const;
    // The recent item of a remote item; none otherwise.
    KRTRecentItemPtr recentItem() const;
    // The device of a remote item's recent item, or the empty string.
    std::string deviceUUID() const;
    std::optional<outside::Date> dateClosed() const;
    // A new topic on every call, sharing the item's identifier box.
    std::shared_ptr<KRTTabClusteringTopic> tabClusteringTopic() const;

    std::string description() const;
    std::string debugDescription() const;
    // Kind, profile, URL, title, topic and date; not the identifier, source or topic ID.
    bool isEqual(const KRTAnyResumeBrowsingClusterItem* other) const;
    std::size_t hash() const;

private:
    KRTResumeBrowsingClusterItemPtr tab_;
    std::string profileIdentifier_;
    KRTAnyResumeBrowsingClusterItemKind kind_ = KRTAnyResumeBrowsingClusterItemKind::remote;
    std::string uuidString_;
    std::string title_;
    std::string topicTitle_;
    std::shared_ptr<const panemoor::resume_browsing::DateBox> dateBox_;
    std::shared_ptr<const panemoor::resume_browsing::URLBox> urlBox_;
    std::shared_ptr<const panemoor::resume_browsing::UUIDBox> topicIDBox_;
};
using KRTAnyResumeBrowsingClusterItemPtr = std::shared_ptr<KRTAnyResumeBrowsingClusterItem>;

class KRTResumeBrowsingRemoteClusterConfiguration {
public:
    explicit KRTResumeBrowsingRemoteClusterConfiguration(KRTRecentItemPtr tab) : tab_(std::move(tab)) {}
    std::string uuidString() const { return tab_->cloudTab() ? tab_->cloudTab()->uuidString() : std::string(); }
    outside::imaging::ImagePtr icon() const { return tab_->icon(); }
    std::string deviceLocationDescription() const { return tab_->deviceLocationDescription().value_or(""); }

private:
    KRTRecentItemPtr tab_;
};

class KRTResumeBrowsingCluster {
public:
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string value) { identifier_ = std::move(value); }
    const std::string& title() const { return title_; }
    void setTitle(std::string value) { title_ = std::move(value); }
    const std::vector<KRTAnyResumeBrowsingClusterItemPtr>& items() const { return items_; }
    void setItems(std::vector<KRTAnyResumeBrowsingClusterItemPtr> items) { items_ = std::move(items); }
    KRTResumeBrowsingClusterKind kind() const { return kind_; }
    void setKind(KRTResumeBrowsingClusterKind kind) { kind_ = kind; }
    const std::shared_ptr<KRTResumeBrowsingRemoteClusterConfiguration>& remoteClusterConfiguration() const { return remoteClusterConfiguration_; }
    void setRemoteClusterConfiguration(std::shared_ptr<KRTResumeBrowsingRemoteClusterConfiguration> value) { remoteClusterConfiguration_ = std::move(value); }
    outside::Date lastViewedDate() const { return dateBox_ ? dateBox_->wrapped : outside::Date{}; }
    void setDateBox(std::shared_ptr<const panemoor::resume_browsing::DateBox> box) { dateBox_ = std::move(box); }
    const std::string& profileIdentifier() const { return profileIdentifier_; }
    void setProfileIdentifier(std::string value) { profileIdentifier_ = std::move(value); }

    std::string description() const;
    std::string debugDescription() const;
    // Kind, title, date and items (in order); not the identifier, profile or configuration.
    bool isEqual(const KRTResumeBrowsingCluster* other) const;
    std::size_t hash() const;

private:
    std::string identifier_;
    std::string title_;
    std::vector<KRTAnyResumeBrowsingClusterItemPtr> items_;
    KRTResumeBrowsingClusterKind kind_ = KRTResumeBrowsingClusterKind::remote;
    std::shared_ptr<KRTResumeBrowsingRemoteClusterConfiguration> remoteClusterConfiguration_;
    std::shared_ptr<const panemoor::resume_browsing::DateBox> dateBox_;
    std::string profileIdentifier_;
};
using KRTResumeBrowsingClusterPtr = std::shared_ptr<KRTResumeBrowsingCluster>;

// SHA-256 (lowercase hex) of profile, title, kind name and, for a remote cluster, its first
// item's device, joined by NUL bytes.
std::string makeClusterIdentifier(const KRTResumeBrowsingCluster& cluster);
// The first item's recent item of a remote cluster; none otherwise.
std::shared_ptr<KRTResumeBrowsingRemoteClusterConfiguration> makeRemoteClusterConfiguration(const KRTResumeBrowsingCluster& cluster);
