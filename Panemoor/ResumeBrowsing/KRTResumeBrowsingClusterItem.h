// Where resume browsing items come from: tabs open on the person's other devices (recent
// items of the start page that carry a cloud tab, themselves sources) and tabs closed lately
// in this browser (handed in by the browser, wrapped here), both seen through one source
// interface, and the factory that turns a source into a cluster item or refuses it.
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
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusterItemProtocol.h"
#include "Panemoor/StartPage/KRTRecentItem.h"

class KRTAnyResumeBrowsingClusterItem;
enum class KRTAnyResumeBrowsingClusterItemKind : std::int64_t;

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
    friend bool operator==(const KRTAnyRecentlyClosedTabItem& a, const KRTAnyRecentlyClosedTabItem& b) { return a.isEqual(b); }

private:
    KRTResumeBrowsingRecentlyClosedTabItemPtr tab_;
};

template <>
struct std::hash<KRTAnyRecentlyClosedTabItem> {
    std::size_t operator()(const KRTAnyRecentlyClosedTabItem& item) const { return item.hash(); }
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
