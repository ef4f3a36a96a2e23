// One recent page of the start page: a page the person viewed lately on another device,
// offered again here. Two items are the same item when their URLs and identifiers are equal;
// date, title, icon and device take no part, so an item keeps its identity while the page is
// viewed again elsewhere.
//
// Settable by the host; used on one thread with its store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/ImageItemProvider.h"
#include "Outside/Velloway/CloudTabs/KRTCloudTabProvider.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusterItemProtocol.h"
#include "Panemoor/StartPage/KRTIdentifierObject.h"

// The identifier of a recent item, chosen by whoever makes the item (the cloud tabs provider
// uses the tab's identifier string).
using KRTRecentItemIdentifier = KRTIdentifierObject;

// A source of resume browsing items (a remote tab): its identifier, its date and its URL, with
// its title and topic.
class KRTRecentItem : public KRTResumeBrowsingClusterItem {
public:
    KRTRecentItem(KRTRecentItemIdentifier identifier, outside::URL url, outside::Date date)
        : identifier_(std::move(identifier)), URL_(std::move(url)), date_(date) {}

    const KRTRecentItemIdentifier& identifier() const { return identifier_; }
    const outside::URL& URL() const { return URL_; }
    outside::Date date() const { return date_; }
    void setDate(outside::Date date) { date_ = date; }
    // The icon of the device the page came from.
    const outside::imaging::ImagePtr& icon() const { return icon_; }
    void setIcon(outside::imaging::ImagePtr icon) { icon_ = std::move(icon); }
    std::optional<std::string> title() const override { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    // The host's slot for a preview image, loaded only when asked for; nothing here sets it.
    const outside::imaging::ImageItemProviderPtr& imageProvider() const { return imageProvider_; }
    void setImageProvider(outside::imaging::ImageItemProviderPtr provider) { imageProvider_ = std::move(provider); }
    const std::shared_ptr<const KRTCloudTabItem>& cloudTab() const { return cloudTab_; }
    void setCloudTab(std::shared_ptr<const KRTCloudTabItem> tab) { cloudTab_ = std::move(tab); }
    const KRTCloudTabProviderPtr& device() const { return device_; }
    void setDevice(KRTCloudTabProviderPtr device) { device_ = std::move(device); }
    std::optional<std::string> topicTitle() const override { return topicTitle_; }
    void setTopicTitle(std::optional<std::string> title) { topicTitle_ = std::move(title); }

    // "on Nimbra Device" (with an icon) or "On Nimbra Device" (without), filled with the
    // device's disambiguated name; none without a device.
    std::optional<std::string> deviceLocationDescription() const;

    // As a resume browsing source: the cloud tab's identifier (empty without a cloud tab), the
    // date, and the URL.
    std::string uuidString() const override { return cloudTab_ ? cloudTab_->uuidString() : std::string(); }
    outside::Date lastViewedDate() const override { return date_; }
    std::optional<outside::URL> url() const override { return URL_; }

    bool isEqual(const KRTRecentItem& other) const { return this == &other || (URL_ == other.URL_ && identifier_ == other.identifier_); }
    bool isEqual(const KRTResumeBrowsingClusterItem& other) const override {
        const auto* recent = dynamic_cast<const KRTRecentItem*>(&other);
        return recent && isEqual(*recent);
    }
    std::size_t hash() const override { return std::hash<outside::URL>{}(URL_) ^ identifier_.hash(); }

private:
    const KRTRecentItemIdentifier identifier_;
    const outside::URL URL_;
    outside::Date date_;
    outside::imaging::ImagePtr icon_;
    std::optional<std::string> title_;
    outside::imaging::ImageItemProviderPtr imageProvider_;
    std::shared_ptr<const KRTCloudTabItem> cloudTab_;
    KRTCloudTabProviderPtr device_;
    std::optional<std::string> topicTitle_;
};

using KRTRecentItemPtr = std::shared_ptr<KRTRecentItem>;

// Sets of items compare the items, not the pointers.
struct KRTRecentItemHash {
    std::size_t operator()(const KRTRecentItemPtr& item) const { return item ? item->hash() : 0; }
};
struct KRTRecentItemEqual {
    bool operator()(const KRTRecentItemPtr& a, const KRTRecentItemPtr& b) const { return a && b ? a->isEqual(*b) : a == b; }
};
using KRTRecentItemSet = std::unordered_set<KRTRecentItemPtr, KRTRecentItemHash, KRTRecentItemEqual>;
