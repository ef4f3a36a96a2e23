// One recent page of the start page: a page the person viewed lately on another device,
// offered again here. Two items are the same item when their URLs and identifiers are equal;
// date, title, icon and device take no part, so an item keeps its identity while the page is
// viewed again elsewhere.
//
// Settable by the host; used on one thread with its store.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/CloudTabs/KRTCloudTabProvider.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusterItemProtocol.h"

namespace krt_recent_item_detail {
// Outside the identifier's class, so that comparing these never looks for its operator==.
struct IdentifierValue {
    virtual ~IdentifierValue() = default;
    virtual bool equals(const IdentifierValue& other) const = 0;
    virtual std::size_t hash() const = 0;
};
template <typename T>
struct HeldIdentifier final : IdentifierValue {
    explicit HeldIdentifier(T v) : value(std::move(v)) {}
    bool equals(const IdentifierValue& other) const override {
        const auto* same = dynamic_cast<const HeldIdentifier*>(&other);
        return same && same->value == value;
    }
    std::size_t hash() const override { return std::hash<T>{}(value); }
    const T value;
};
}  // namespace krt_recent_item_detail

// The identifier of a recent item: any copyable value with equality and a std::hash, chosen
// by whoever makes the item (the cloud tabs provider uses the tab's identifier string). Two
// identifiers are equal when they hold values of the same type that are equal; C text is held
// as a std::string (never as the pointer).
class KRTRecentItemIdentifier {
public:
    template <typename T>
        requires(!std::same_as<std::decay_t<T>, KRTRecentItemIdentifier> && !std::same_as<std::decay_t<T>, char*> &&
                 std::copy_constructible<std::decay_t<T>> &&
                 std::equality_comparable<std::decay_t<T>> && requires(const std::decay_t<T>& v) { std::hash<std::decay_t<T>>{}(v); })
    KRTRecentItemIdentifier(T value)  // NOLINT: any identifier value converts
        : held_(std::make_shared<const Held<std::decay_t<T>>>(std::move(value))) {}
    KRTRecentItemIdentifier(const char* text) : KRTRecentItemIdentifier(std::string(text)) {}  // NOLINT

    // The held value when it is a T; none otherwise.
    template <typename T>
    const T* as() const {
        const auto* held = dynamic_cast<const Held<T>*>(held_.get());
        return held ? &held->value : nullptr;
    }
    std::size_t hash() const { return held_->hash(); }
    friend bool operator==(const KRTRecentItemIdentifier& a, const KRTRecentItemIdentifier& b) {
        return a.held_.get() == b.held_.get() || a.held_->equals(*b.held_);
    }

private:
    template <typename T>
    using Held = krt_recent_item_detail::HeldIdentifier<T>;
    // Values never change once held, so copies share them.
    std::shared_ptr<const krt_recent_item_detail::IdentifierValue> held_;
};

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
    // The host's slot for a preview image; nothing here sets it.
    const outside::imaging::ImagePtr& imageProvider() const { return imageProvider_; }
    void setImageProvider(outside::imaging::ImagePtr image) { imageProvider_ = std::move(image); }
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
    outside::imaging::ImagePtr imageProvider_;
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
