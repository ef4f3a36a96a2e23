/*
 * Holds one suggested link behind a plain mutex; the getters for changeable fields return copies,
 * so nothing guarded escapes the lock. The page address, last-seen date, source and identifier are
 * fixed at construction, which is why methods that use only those take no lock. Two values are
 * worked out on demand and kept: the simplified address, computed under the lock, and the badge
 * icon, looked up outside it. The mutex is not recursive, so a method must not call another
 * locking method while holding it.
 */
#include "Panemoor/ForYou/KRTForYouLinkRecommendation.h"

#include <algorithm>
#include <cctype>

#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Velloway/ForYou/URLForYouExtras.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using Source = KRTForYouLinkRecommendationSource;

namespace {

// The maker's websites whose links open in the maker's apps.
constexpr const char* kNewsHost = "news.zantic.com";
constexpr const char* kMapsHost = "maps.zantic.com";
// An icon file is small; anything larger is not an icon.
constexpr std::size_t kMaximumIconFileBytes = 4 * 1024 * 1024;

}  // namespace

// The table is indexed by the raw enum value, so its order must follow the enum; a new source
// needs its title at the matching position.
std::optional<std::string> KRTForYouLinkRecommendationSourceDownvoteActionTitle(Source source) {
    // By source value.
    static constexpr const char* kTitles[] = {
        "Suggest Less from Bookmarks",   "Suggest Less from Reading List", "Suggest Less from Recent Searches",
        "Suggest Less from Relaywise",   "Suggest Less from Nimbra Tabs",  "Suggest Less from Messages",
        "Suggest Less from Calendar",    "Suggest Less from Reminders",
    };
    // The underlying type is unsigned, so one upper bound covers every bad value: 7 gives the
    // Reminders title, 8 gives none.
    const auto value = static_cast<std::uint64_t>(source);
    if (value >= std::size(kTitles)) return std::nullopt;
    return foryou::localizedString(kTitles[value], kTitles[value]);
}

// Each object draws its own random identifier, so two recommendations for the same page still
// differ in it.
KRTForYouLinkRecommendation::KRTForYouLinkRecommendation(std::string title, outside::URL url, outside::Date lastSeenDate, Source source,
                                                         KRTForYouTopicSource topicSource)
    : title_(std::move(title)),
      pageURL_(std::move(url)),
      lastSeenDate_(lastSeenDate),
      source_(source),
      topicSource_(topicSource),
      uniqueIdentifier_(outside::UUID::random()) {}

std::set<std::string> KRTForYouLinkRecommendation::originalQueries() const {
    std::lock_guard lock(mutex_);
    return originalQueries_;
}

// Merges into a set, so a repeated query counts once; the ranking boosts by the size of this set.
void KRTForYouLinkRecommendation::addOriginalQueries(const std::set<std::string>& queries) {
    std::lock_guard lock(mutex_);
    originalQueries_.insert(queries.begin(), queries.end());
}

std::string KRTForYouLinkRecommendation::originalQueriesString() const {
    std::lock_guard lock(mutex_);
    std::string joined;
    for (const auto& query : originalQueries_) {
        if (!joined.empty()) joined += ", ";
        joined += query;
    }
    return joined;
}

// The page address is const, so the kept string can never go stale. Computing it under the lock
// means concurrent first callers do the work once.
std::string KRTForYouLinkRecommendation::simplifiedURLString() const {
    std::lock_guard lock(mutex_);
    if (!simplifiedURLString_) simplifiedURLString_ = lumora_simplifiedURLStringForDeduping(pageURL_);
    return *simplifiedURLString_;
}

bool KRTForYouLinkRecommendation::prefersLeadImage() const {
    return source_ == Source::KRTForYouLinkRecommendationSourceReadingList || source_ == Source::KRTForYouLinkRecommendationSourceRecentSearches ||
           source_ == Source::KRTForYouLinkRecommendationSourceFoundInMessages;
}

// Only an exact host match counts, so a subdomain of either site gets no badge.
std::optional<std::string> KRTForYouLinkRecommendation::badgeBundleIdentifier() const {
    if (!pageURL_.host()) return std::nullopt;
    std::string host = lumora_stringByRemovingWwwDotPrefix(*pageURL_.host());
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == kNewsHost) return "com.zantic.news";
    if (host == kMapsHost) return "com.zantic.Maps";
    return std::nullopt;
}

outside::imaging::ImagePtr KRTForYouLinkRecommendation::appIcon() const {
    {
        // This scope ends the first lock before the lookup, so the file read does not block other
        // users of the object, and locking again below cannot deadlock. Two threads may both look
        // the icon up; the later one's result is kept.
        std::lock_guard lock(mutex_);
        if (appIcon_) return appIcon_;
    }
    auto bundleIdentifier = badgeBundleIdentifier();
    if (!bundleIdentifier || bundleIdentifier->empty()) return nullptr;
    auto workspace = outside::desktop::Workspace::shared();
    auto applications = workspace->urlsForApplicationsWithBundleIdentifier(*bundleIdentifier);
    if (applications.empty()) return nullptr;
    auto iconFile = workspace->iconForFile(applications.front());
    if (!iconFile) return nullptr;
    auto bytes = outside::readFile(*iconFile, kMaximumIconFileBytes);
    if (!bytes) return nullptr;
    auto icon = outside::imaging::Image::withData(*bytes);
    if (!icon) return nullptr;
    std::lock_guard lock(mutex_);
    appIcon_ = icon;
    return appIcon_;
}

outside::imaging::ImagePtr KRTForYouLinkRecommendation::sourceIcon() const {
    return std::make_shared<outside::imaging::Image>(outside::imaging::Size{}, std::vector<outside::imaging::Representation>{});
}

// Stamps out one locked getter and setter pair. Each call is atomic by itself, but a get followed
// by a set is not. A type containing a top-level comma would be split into two macro arguments.
#define KRT_FOR_YOU_FIELD(Type, getter, setter, member)      \
    Type KRTForYouLinkRecommendation::getter() const {       \
        std::lock_guard lock(mutex_);                        \
        return member;                                       \
    }                                                        \
    void KRTForYouLinkRecommendation::setter(Type value) {   \
        std::lock_guard lock(mutex_);                        \
        member = std::move(value);                           \
    }

// Fields that are const in the class have no entry here, since a generated setter could not assign
// them.
KRT_FOR_YOU_FIELD(std::string, title, setTitle, title_)
KRT_FOR_YOU_FIELD(std::string, footnote, setFootnote, footnote_)
KRT_FOR_YOU_FIELD(std::optional<outside::URL>, imageURL, setImageURL, imageURL_)
KRT_FOR_YOU_FIELD(outside::imaging::ImagePtr, image, setImage, image_)
KRT_FOR_YOU_FIELD(std::optional<outside::contacts::Contact>, contact, setContact, contact_)
KRT_FOR_YOU_FIELD(outside::imaging::ImagePtr, contactImage, setContactImage, contactImage_)
KRT_FOR_YOU_FIELD(std::optional<std::string>, sourceID, setSourceID, sourceID_)
KRT_FOR_YOU_FIELD(std::string, bundleIdentifier, setBundleIdentifier, bundleIdentifier_)
KRT_FOR_YOU_FIELD(std::string, secondarySourceIdentifier, setSecondarySourceIdentifier, secondarySourceIdentifier_)
KRT_FOR_YOU_FIELD(KRTForYouTopicSource, topicSource, setTopicSource, topicSource_)
KRT_FOR_YOU_FIELD(std::optional<double>, cachedScore, setCachedScore, cachedScore_)

#undef KRT_FOR_YOU_FIELD
