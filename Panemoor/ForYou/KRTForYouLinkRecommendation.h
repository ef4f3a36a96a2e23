// One link of the start page's For You section: what to show, where it leads, where it came
// from and what the ranking made of it. Every For You data source makes these; the mediator
// ranks and decorates them and the browser shows them. Recommendations have no equality of
// their own: callers match them by page URL or simplified URL string.
//
// Thread-safe: sources, the mediator and image loads set fields from several queues, so every
// field is read and written under the object's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Contacts/Contact.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Imaging/Image.h"
#include "Panemoor/ForYou/KRTForYouTopic.h"

enum class KRTForYouLinkRecommendationSource : std::uint64_t {
    KRTForYouLinkRecommendationSourceBookmarks = 0,
    KRTForYouLinkRecommendationSourceReadingList = 1,
    KRTForYouLinkRecommendationSourceRecentSearches = 2,
    KRTForYouLinkRecommendationSourceRelaywise = 3,
    KRTForYouLinkRecommendationSourceNimbraTabs = 4,
    KRTForYouLinkRecommendationSourceFoundInMessages = 5,
    KRTForYouLinkRecommendationSourceFoundInCalendar = 6,
    KRTForYouLinkRecommendationSourceFoundInReminders = 7,
};

// The localized "Suggest Less from ..." title of a source; none for a value outside the eight.
std::optional<std::string> KRTForYouLinkRecommendationSourceDownvoteActionTitle(KRTForYouLinkRecommendationSource source);

class KRTForYouLinkRecommendation {
public:
    KRTForYouLinkRecommendation(std::string title, outside::URL url, outside::Date lastSeenDate, KRTForYouLinkRecommendationSource source,
                                KRTForYouTopicSource topicSource);
    KRTForYouLinkRecommendation(const KRTForYouLinkRecommendation&) = delete;
    KRTForYouLinkRecommendation& operator=(const KRTForYouLinkRecommendation&) = delete;

    std::set<std::string> originalQueries() const;
    void addOriginalQueries(const std::set<std::string>& queries);
    // The queries joined by ", " in set order; empty for none.
    std::string originalQueriesString() const;

    // The page URL's simplified form for de-duplication, computed once.
    std::string simplifiedURLString() const;
    // Reading list, recent searches and Messages links show a lead image.
    bool prefersLeadImage() const;
    // The app whose badge the link wears: the maker's news and maps websites name their apps.
    std::optional<std::string> badgeBundleIdentifier() const;
    // The badge app's icon, looked up until one is found and then kept.
    outside::imaging::ImagePtr appIcon() const;
    // A new empty image on every call.
    outside::imaging::ImagePtr sourceIcon() const;

    std::string title() const;
    void setTitle(std::string title);
    std::string footnote() const;
    void setFootnote(std::string footnote);
    const outside::URL& pageURL() const { return pageURL_; }
    std::optional<outside::URL> imageURL() const;
    void setImageURL(std::optional<outside::URL> url);
    outside::imaging::ImagePtr image() const;
    void setImage(outside::imaging::ImagePtr image);
    std::optional<outside::contacts::Contact> contact() const;
    void setContact(std::optional<outside::contacts::Contact> contact);
    outside::imaging::ImagePtr contactImage() const;
    void setContactImage(outside::imaging::ImagePtr image);
    outside::Date lastSeenDate() const { return lastSeenDate_; }
    std::optional<std::string> sourceID() const;
    void setSourceID(std::optional<std::string> sourceID);
    std::string bundleIdentifier() const;
    void setBundleIdentifier(std::string bundleIdentifier);
    std::string secondarySourceIdentifier() const;
    void setSecondarySourceIdentifier(std::string identifier);
    KRTForYouLinkRecommendationSource source() const { return source_; }
    KRTForYouTopicSource topicSource() const;
    void setTopicSource(KRTForYouTopicSource topicSource);
    const outside::UUID& uniqueIdentifier() const { return uniqueIdentifier_; }
    std::optional<double> cachedScore() const;
    void setCachedScore(std::optional<double> score);

private:
    mutable std::mutex mutex_;
    std::set<std::string> originalQueries_;
    // Kept once found; a miss is looked up again on the next call.
    mutable outside::imaging::ImagePtr appIcon_;
    // Empty until first asked for.
    mutable std::optional<std::string> simplifiedURLString_;
    std::string title_;
    std::string footnote_;
    const outside::URL pageURL_;
    std::optional<outside::URL> imageURL_;
    outside::imaging::ImagePtr image_;
    std::optional<outside::contacts::Contact> contact_;
    outside::imaging::ImagePtr contactImage_;
    const outside::Date lastSeenDate_;
    std::optional<std::string> sourceID_;
    std::string bundleIdentifier_;
    std::string secondarySourceIdentifier_;
    const KRTForYouLinkRecommendationSource source_;
    KRTForYouTopicSource topicSource_;
    const outside::UUID uniqueIdentifier_;
    std::optional<double> cachedScore_;
};

using KRTForYouLinkRecommendationPtr = std::shared_ptr<KRTForYouLinkRecommendation>;
