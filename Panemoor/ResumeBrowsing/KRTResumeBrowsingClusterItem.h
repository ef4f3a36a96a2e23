// Where resume browsing items come from: tabs open on the person's other devices (recent
// items of the start page that carry a cloud tab) and tabs closed lately in this browser
// (handed in by the browser), both seen through one source interface, and the factory that
// turns a source into a cluster item or refuses it.
//
// Sources are read on the thread that builds clusters.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Date.h"
#include "Panemoor/StartPage/KRTRecentItem.h"

class KRTAnyResumeBrowsingClusterItem;
enum class KRTAnyResumeBrowsingClusterItemKind : std::int64_t;

// One source of a cluster item.
class KRTResumeBrowsingClusterItem {
public:
    virtual ~KRTResumeBrowsingClusterItem() = default;
    virtual std::string uuidString() const = 0;
    virtual outside::Date lastViewedDate() const = 0;
    virtual std::optional<std::string> title() const = 0;
    virtual std::optional<outside::URL> url() const = 0;
    virtual std::optional<std::string> topicTitle() const = 0;
    virtual bool isEqual(const KRTResumeBrowsingClusterItem& other) const = 0;
    virtual std::size_t hash() const = 0;
};
using KRTResumeBrowsingClusterItemPtr = std::shared_ptr<KRTResumeBrowsingClusterItem>;

// A tab the person closed, as the browser keeps it.
class KRTResumeBrowsingRecentlyClosedTabItem {
public:
    virtual ~KRTResumeBrowsingRecentlyClosedTabItem() = default;
    virtual std::string identifier() const = 0;
    // Seconds since the reference date.
    virtual double lastSelectedTime() const = 0;
    virtual std::optional<std::string> summaryText() const = 0;
    virtual std::optional<std::string> title() const = 0;
    virtual std::optional<outside::URL> URL() const = 0;
    virtual std::optional<std::string> topicTitle() const = 0;
    virtual outside::Date dateClosed() const = 0;
};
using KRTResumeBrowsingRecentlyClosedTabItemPtr = std::shared_ptr<KRTResumeBrowsingRecentlyClosedTabItem>;

// A recent item of another device as a source: its cloud tab's identifier, its date, its URL.
class KRTRecentItemClusterSource final : public KRTResumeBrowsingClusterItem {
public:
    explicit KRTRecentItemClusterSource(KRTRecentItemPtr item) : item_(std::move(item)) {}
    const KRTRecentItemPtr& recentItem() const { return item_; }
    // Empty when the item carries no cloud tab.
    std::string uuidString() const override { return item_->cloudTab() ? item_->cloudTab()->uuidString() : std::string(); }
    outside::Date lastViewedDate() const override { return item_->date(); }
    std::optional<std::string> title() const override { return item_->title(); }
    std::optional<outside::URL> url() const override { return item_->URL(); }
    std::optional<std::string> topicTitle() const override { return item_->topicTitle(); }
    bool isEqual(const KRTResumeBrowsingClusterItem& other) const override;
    std::size_t hash() const override { return item_->hash(); }

private:
    KRTRecentItemPtr item_;
};

// A closed tab as a source. Two are equal when their tabs' identifiers are; everything is
// read from the tab at each access.
class KRTAnyRecentlyClosedTabItem : public KRTResumeBrowsingClusterItem {
public:
    explicit KRTAnyRecentlyClosedTabItem(KRTResumeBrowsingRecentlyClosedTabItemPtr tab) : tab_(std::move(tab)) {}
    const KRTResumeBrowsingRecentlyClosedTabItemPtr& tab() const { return tab_; }
    void setTab(KRTResumeBrowsingRecentlyClosedTabItemPtr tab) { tab_ = std::move(tab); }

    std::string uuidString() const override { return tab_->identifier(); }
    outside::Date lastViewedDate() const override { return outside::Date{tab_->lastSelectedTime()}; }
    std::optional<std::string> title() const override { return tab_->title(); }
    std::optional<outside::URL> url() const override { return tab_->URL(); }
    std::optional<std::string> topicTitle() const override { return tab_->topicTitle(); }
    virtual std::optional<std::string> summaryText() const { return tab_->summaryText(); }
    bool isEqual(const KRTResumeBrowsingClusterItem& other) const override;
    std::size_t hash() const override { return std::hash<std::string>{}(tab_->identifier()); }

private:
    KRTResumeBrowsingRecentlyClosedTabItemPtr tab_;
};

namespace panemoor::resume_browsing {

// Immutable boxes that let items of one cluster share a value by reference.
struct URLBox {
    const outside::URL wrapped;
};
struct DateBox {
    const outside::Date wrapped;
};
struct UUIDBox {
    const outside::UUID wrapped;
};

}  // namespace panemoor::resume_browsing

// A new item from `source`, or none when the source has no title, no URL or no topic title
// (an empty title or topic counts as none; nothing is trimmed).
std::shared_ptr<KRTAnyResumeBrowsingClusterItem> makeClusterItem(const KRTResumeBrowsingClusterItemPtr& source, KRTAnyResumeBrowsingClusterItemKind kind,
                                                                 const std::string& profileIdentifier);
