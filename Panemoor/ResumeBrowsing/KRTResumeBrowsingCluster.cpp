/*
 * Turns sources, meaning open tabs of other devices and closed tabs, into cluster items, and
 * derives what a finished cluster needs from its fields. makeClusterItem copies a source's title,
 * topic, URL and date into an item that also keeps the source; page context, device and closing
 * date are later read back through that source. The kind and the source's dynamic type together
 * decide which of these answers exist. makeClusterIdentifier and makeRemoteClusterConfiguration
 * read a cluster's kind and first item, so both need a cluster that is already filled.
 */
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingCluster.h"

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"

using panemoor::resume_browsing::DateBox;
using panemoor::resume_browsing::URLBox;
using panemoor::resume_browsing::UUIDBox;

// A source of another class makes the cast null and so compares unequal. Titles, URLs and dates
// play no part, which matches hash(), built from the identifier alone.
bool KRTAnyRecentlyClosedTabItem::isEqual(const KRTResumeBrowsingClusterItem& other) const {
    const auto* closed = dynamic_cast<const KRTAnyRecentlyClosedTabItem*>(&other);
    return closed && closed->tab_->identifier() == tab_->identifier();
}

// Each optional is read from the source once, tested, then moved into the item, so the value
// tested is the value stored even if the source changes in between.
std::shared_ptr<KRTAnyResumeBrowsingClusterItem> makeClusterItem(const KRTResumeBrowsingClusterItemPtr& source, KRTAnyResumeBrowsingClusterItemKind kind,
                                                                 const std::string& profileIdentifier) {
    auto title = source->title();
    if (!title || title->empty()) return nullptr;
    auto url = source->url();
    if (!url) return nullptr;
    auto topicTitle = source->topicTitle();
    if (!topicTitle || topicTitle->empty()) return nullptr;
    auto item = std::make_shared<KRTAnyResumeBrowsingClusterItem>();
    item->setTab(source);
    item->setKind(kind);
    item->setProfileIdentifier(profileIdentifier);
    item->setUuidString(source->uuidString());
    item->setDateBox(std::make_shared<const DateBox>(DateBox{source->lastViewedDate()}));
    item->setTitle(std::move(*title));
    item->setTopicTitle(std::move(*topicTitle));
    item->setURLBox(std::make_shared<const URLBox>(URLBox{std::move(*url)}));
    return item;
}

// Fills all three boxes because url() and lastViewedDate() dereference them without a null check.
// Each item starts with a random topic ID of its own.
KRTAnyResumeBrowsingClusterItem::KRTAnyResumeBrowsingClusterItem()
    : dateBox_(std::make_shared<const DateBox>(DateBox{outside::Date{}})),
      urlBox_(std::make_shared<const URLBox>(URLBox{*outside::URL::parse("about:blank")})),
      topicIDBox_(std::make_shared<const UUIDBox>(UUIDBox{outside::UUID::random()})) {}

std::shared_ptr<KRTPageContext> KRTAnyResumeBrowsingClusterItem::pageContext() const {
    std::optional<std::string> summary;
    // Goes by the source's type, not by kind_. A remote source or an unset tab_ gives a null cast
    // and leaves the summary empty.
    if (const auto* closed = dynamic_cast<const KRTAnyRecentlyClosedTabItem*>(tab_.get())) summary = closed->summaryText();
    auto context = KRTPageContext::make(2, url(), title_, std::move(summary), profileIdentifier_);
    if (context) context->setTopicTitle(topicTitle_);
    return context;
}

KRTRecentItemPtr KRTAnyResumeBrowsingClusterItem::recentItem() const {
    // The kind is tested first, so an item marked recentlyClosed gives null whatever its source
    // is. For a remote item the cast can still give null, so callers must check.
    if (kind_ != KRTAnyResumeBrowsingClusterItemKind::remote) return nullptr;
    return std::dynamic_pointer_cast<KRTRecentItem>(tab_);
}

// Each link from recent item to device to UUID may be absent. The empty string then means "no
// device", which makeClusterIdentifier tests before adding a device part.
std::string KRTAnyResumeBrowsingClusterItem::deviceUUID() const {
    auto recent = recentItem();
    if (!recent || !recent->device() || !recent->device()->uuid()) return {};
    return *recent->device()->uuid();
}

std::optional<outside::Date> KRTAnyResumeBrowsingClusterItem::dateClosed() const {
    if (kind_ != KRTAnyResumeBrowsingClusterItemKind::recentlyClosed) return std::nullopt;
    const auto* closed = dynamic_cast<const KRTAnyRecentlyClosedTabItem*>(tab_.get());
    if (!closed) return std::nullopt;
    // Read from the closed tab at each call, unlike the title and date, which were copied when the
    // item was made.
    return closed->tab()->dateClosed();
}

std::shared_ptr<KRTTabClusteringTopic> KRTAnyResumeBrowsingClusterItem::tabClusteringTopic() const {
    return std::make_shared<KRTTabClusteringTopic>(topicTitle_, topicIDBox_);
}

std::string KRTAnyResumeBrowsingClusterItem::description() const { return "KRTAnyResumeBrowsingClusterItem." + debugDescription(); }

std::string KRTAnyResumeBrowsingClusterItem::debugDescription() const {
    return "title = " + title_ + ", topic = " + topicTitle_ + ", lastViewedDate = " + lastViewedDate().iso8601();
}

bool KRTAnyResumeBrowsingClusterItem::isEqual(const KRTAnyResumeBrowsingClusterItem* other) const {
    return other && kind_ == other->kind_ && profileIdentifier_ == other->profileIdentifier_ && url() == other->url() && title_ == other->title_ &&
           topicTitle_ == other->topicTitle_ && lastViewedDate() == other->lastViewedDate();
}

// Mixes the same six fields that isEqual compares, so equal items hash alike. A field added to one
// must be added to the other.
std::size_t KRTAnyResumeBrowsingClusterItem::hash() const {
    return std::hash<std::int64_t>{}(static_cast<std::int64_t>(kind_)) ^ std::hash<std::string>{}(profileIdentifier_) ^ std::hash<outside::URL>{}(url()) ^
           std::hash<std::string>{}(title_) ^ std::hash<std::string>{}(topicTitle_) ^ std::hash<double>{}(lastViewedDate().secondsSinceReferenceDate);
}

std::string KRTResumeBrowsingCluster::description() const { return "KRTAnyResumeBrowsingCluster." + debugDescription(); }

std::string KRTResumeBrowsingCluster::debugDescription() const {
    std::string text = "title = " + title_ + ", items = [";
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) text += ", ";
        text += items_[i]->debugDescription();
    }
    return text + "]";
}

bool KRTResumeBrowsingCluster::isEqual(const KRTResumeBrowsingCluster* other) const {
    if (!other || kind_ != other->kind_ || title_ != other->title_ || lastViewedDate() != other->lastViewedDate()) return false;
    // Equal sizes must be established first, as the loop indexes both lists by the same i.
    if (items_.size() != other->items_.size()) return false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!items_[i]->isEqual(other->items_[i].get())) return false;
    }
    return true;
}

std::size_t KRTResumeBrowsingCluster::hash() const {
    std::size_t itemsHash = items_.size();
    // Multiplying by 31 makes item order count, as it does in isEqual. Item hashes 5 and 7 give 2,
    // then 67, then 2084; in the order 7, 5 they give 2, 69, 2144.
    for (const auto& item : items_) itemsHash = itemsHash * 31 + item->hash();
    return std::hash<std::int64_t>{}(static_cast<std::int64_t>(kind_)) ^ std::hash<std::string>{}(title_) ^
           std::hash<double>{}(lastViewedDate().secondsSinceReferenceDate) ^ itemsHash;
}

// The manager's hideCluster stores this value as a key in the defaults. Changing a kind name, the
// order of parts or the separator gives the same cluster a new identifier, which no longer matches
// keys stored earlier.
std::string makeClusterIdentifier(const KRTResumeBrowsingCluster& cluster) {
    std::string joined = cluster.profileIdentifier();
    // The separator keeps neighbouring parts apart: profile "ab" with title "c" would otherwise
    // join to the same bytes as "a" with "bc".
    joined += '\0';
    joined += cluster.title();
    joined += '\0';
    switch (cluster.kind()) {
    case KRTResumeBrowsingClusterKind::remote: joined += "remoteCluster"; break;
    case KRTResumeBrowsingClusterKind::recentlyClosed: joined += "recentlyClosedCluster"; break;
    default: joined += "unknown"; break;
    }
    if (cluster.kind() == KRTResumeBrowsingClusterKind::remote && !cluster.items().empty()) {
        // The first item speaks for the whole cluster. Two devices with the same topic thus get
        // different identifiers, while a missing device adds neither separator nor text.
        if (auto device = cluster.items().front()->deviceUUID(); !device.empty()) {
            joined += '\0';
            joined += device;
        }
    }
    return outside::hexEncode(outside::crypto::Sha256::hash(outside::crypto::asBytes(joined)));
}

std::shared_ptr<KRTResumeBrowsingRemoteClusterConfiguration> makeRemoteClusterConfiguration(const KRTResumeBrowsingCluster& cluster) {
    if (cluster.kind() != KRTResumeBrowsingClusterKind::remote || cluster.items().empty()) return nullptr;
    auto recent = cluster.items().front()->recentItem();
    // The configuration dereferences its recent item unchecked, so none is made without one.
    if (!recent) return nullptr;
    return std::make_shared<KRTResumeBrowsingRemoteClusterConfiguration>(std::move(recent));
}
