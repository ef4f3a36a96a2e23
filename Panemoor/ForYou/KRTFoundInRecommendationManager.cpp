/*
 * Turns links that the system found in calendar events and reminders into start page
 * recommendations. A request moves to a serial queue, asks the suggestion service, filters the
 * links down to timely web pages, keeps one per document, and passes the result through the serial
 * queue again to the caller. Separately, the service's change notification is posted again on the
 * main queue for the browser. Queue, service and observer token are shared under one mutex, and
 * callbacks hold the manager weakly, so a request that outlives it is answered with none.
 */
#include "Panemoor/ForYou/KRTFoundInRecommendationManager.h"

#include <ctime>
#include <map>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Marrowin/Contacts/KRTContactStoreManager.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"
#include "Outside/Velloway/ForYou/URLForYouExtras.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using outside::log::Pub;
using outside::desktop::FoundInURLSuggestion;

namespace {

// The maker's apps, as the found-in service names them.
constexpr const char* kMessagesBundleIdentifiers[] = {"com.zantic.Messages", "com.zantic.MobileMessages"};
constexpr const char* kCalendarBundleIdentifiers[] = {"com.zantic.MobileCalendar", "com.zantic.Calendar"};
// Must stay in lower case, because it is compared with a lower-cased identifier. The other lists
// are matched exactly as written.
constexpr const char* kRemindersBundleIdentifier = "com.zantic.reminders";
const std::vector<std::string> kMailBundleIdentifiers = {"com.zantic.Mail", "com.zantic.MobileMail"};

// Limits what the service returns, before any filtering, so far fewer recommendations may come
// out.
constexpr std::size_t kMaximumLinks = 64;
// Seconds before an event's start from which its link is shown: ten minutes.
constexpr double kCalendarLeadTime = 600;
// Seconds before and after a reminder's due time during which its link is shown: one hour each
// way.
constexpr double kReminderWindow = 3600;

std::tm localTime(outside::Date date) {
    auto seconds = static_cast<std::time_t>(date.unixSeconds());
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// Lets mktime normalize the date, so 31 January becomes 32 January and then 1 February. The
// daylight saving flag of -1 makes mktime work out the offset for the new day; adding 86400
// seconds would miss midnight on days of 23 or 25 hours.
outside::Date startOfTomorrow(outside::Date now) {
    std::tm local = localTime(now);
    local.tm_mday += 1;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return outside::Date::fromUnixSeconds(static_cast<double>(std::mktime(&local)));
}

bool looksLikeIPAddress(const std::string& host) {
    if (!host.empty() && host.front() == '[') return true;
    return host.find_first_not_of("0123456789.") == std::string::npos;
}

// Counts the root and each non-empty segment: an empty path gives 0, "/" gives 1, and "/a/b" gives
// 3. Doubled or trailing slashes add nothing, so "/a//b/" is also 3.
std::size_t pathComponentCount(const outside::URL& url) {
    const std::string& path = url.percentEncodedPath();
    std::size_t count = path.empty() ? 0 : 1;  // the root
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) ++count;
        start = end + 1;
    }
    return count;
}

bool isTimely(const FoundInURLSuggestion& s, KRTFoundInSource source, outside::Date now) {
    if (source == KRTFoundInSource::calendar) {
        // An event needs a duration, a title and a start. One starting at 14:00 and lasting 3600 s
        // is timely from 13:50 to 15:00, both ends included.
        if (!s.documentTimeInterval || !s.documentTitle || s.documentTitle->empty() || !s.documentDate) return false;
        const auto d = *s.documentDate;
        return d.addingSeconds(-kCalendarLeadTime) <= now && now <= d.addingSeconds(*s.documentTimeInterval);
    }
    // What is not a calendar link is judged as a reminder: due at 14:00, it is timely from 13:00
    // to 15:00.
    if (!s.documentDate) return false;
    const auto d = *s.documentDate;
    // A reminder due at exactly midnight has a day but no time.
    const std::tm due = localTime(d);
    // Hour and minute are read in local time and seconds are ignored. Without a time of day there
    // is no moment to measure the hour from, so the reminder is left out.
    if (due.tm_hour == 0 && due.tm_min == 0) return false;
    return d.addingSeconds(-kReminderWindow) <= now && now <= d.addingSeconds(kReminderWindow);
}

}  // namespace

// The manager must be owned by a shared pointer: weak_from_this would otherwise be empty, and
// every request would end with none.
std::shared_ptr<KRTFoundInRecommendationManager> KRTFoundInRecommendationManager::make() {
    return std::shared_ptr<KRTFoundInRecommendationManager>(new KRTFoundInRecommendationManager());
}

KRTFoundInRecommendationManager::~KRTFoundInRecommendationManager() {
    // A token of 0 means that no observer is registered.
    if (changeNotificationToken_ != 0) outside::ipc::SystemNotificationCenter::shared().removeObserver(changeNotificationToken_);
}

namespace {
constexpr const char* kFoundInQueueLabel = "com.zantic.Lumora.FoundInRecommendationManager.internalQueue";
}

void KRTFoundInRecommendationManager::_createInternalQueueIfNecessary() {
    foryou::serialQueueEnsuringExistence(mutex_, internalQueue_, kFoundInQueueLabel);
}

void KRTFoundInRecommendationManager::beginListeningForURLSuggestionChanges() {
    // Comes before the lock, since the helper behind it is handed the same mutex. The queue has to
    // exist by the time the observer is added, as notifications are delivered on it.
    _createInternalQueueIfNecessary();
    std::lock_guard lock(mutex_);
    // A repeated call keeps the existing observer, so a change isn't announced twice.
    if (changeNotificationToken_ != 0) return;
    std::weak_ptr<KRTFoundInRecommendationManager> weak = weak_from_this();
    changeNotificationToken_ = outside::ipc::SystemNotificationCenter::shared().addObserver(
        outside::desktop::FoundInSuggestionService::kURLsDidChangeNotification, internalQueue_, [weak](const std::string&) {
            // The manager is looked up again on the main queue, as it may go away during the hop.
            // The strong pointer then keeps it alive while observers receive it as the
            // notification's object.
            outside::dispatch::Queue::main()->async([weak] {
                if (auto self = weak.lock()) outside::NotificationCenter::defaultCenter().post(KRTFoundInRecommendationManagerDidUpdateSuggestionsNotification, self.get());
            });
        });
    // After a failure the token stays 0, so a later call tries again.
    if (changeNotificationToken_ == 0) foryou::startPageLog().error("Could not begin listening for Found In notifications");
}

void KRTFoundInRecommendationManager::stopListeningForURLSuggestionChanges() {
    std::lock_guard lock(mutex_);
    if (changeNotificationToken_ == 0) return;
    outside::ipc::SystemNotificationCenter::shared().removeObserver(changeNotificationToken_);
    // Clearing the token lets listening begin again later and keeps the destructor from removing
    // the observer a second time.
    changeNotificationToken_ = 0;
}

// Wraps the actual query so that its result reaches the caller on the internal queue, whichever
// queue the service answered on. If the manager has gone by then, none is passed on directly from
// the queue the answer came on.
void KRTFoundInRecommendationManager::recentRecommendationsWithCompletionHandler(Completion completion) {
    std::weak_ptr<KRTFoundInRecommendationManager> weak = weak_from_this();
    _recentURLRecommendationsWithCompletionHandler([weak, completion](std::optional<std::vector<KRTForYouLinkRecommendationPtr>> result) {
        auto self = weak.lock();
        if (!self) {
            if (completion) completion(std::nullopt);
            return;
        }
        foryou::serialQueueEnsuringExistence(self->mutex_, self->internalQueue_, kFoundInQueueLabel)->async([completion, result = std::move(result)] {
            if (completion) completion(result);
        });
    });
}

void KRTFoundInRecommendationManager::_recentURLRecommendationsWithCompletionHandler(Completion completion) {
    auto queue = foryou::serialQueueEnsuringExistence(mutex_, internalQueue_, kFoundInQueueLabel);
    std::weak_ptr<KRTFoundInRecommendationManager> weak = weak_from_this();
    queue->async([weak, completion] {
        auto self = weak.lock();
        if (!self) {
            if (completion) completion(std::nullopt);
            return;
        }
        std::shared_ptr<outside::desktop::FoundInSuggestionService> service;
        {
            // The service is fetched on first use and kept. The local copy allows the query to run
            // without the lock held.
            std::lock_guard lock(self->mutex_);
            if (!self->suggestionsService_) self->suggestionsService_ = outside::desktop::FoundInSuggestionService::shared();
            service = self->suggestionsService_;
        }
        // Captures only the completion, so the service's answer can still be converted when the
        // manager no longer exists.
        auto answer = [completion](std::optional<std::vector<FoundInURLSuggestion>> suggestions, std::optional<outside::Error> error) {
            // An error wins even if suggestions came with it. An empty list without an error is
            // not a failure and gives an empty result.
            if (error || !suggestions) {
                foryou::startPageLog().error("Unable to get Found In suggestions: {}",
                                             {Pub(error ? lumora_privacyPreservingDescription(*error) : std::string("no suggestions"))});
                if (completion) completion(std::nullopt);
                return;
            }
            auto recommendations = _linkRecommendationsFromSGSuggestions(*suggestions, [] { return KRTContactStoreManager::sharedContactStoreManager(); });
            foryou::startPageLog().info("Got {} recommendations out of {} Found In links retrieved from suggestions service.",
                                        {Pub(recommendations.size()), Pub(suggestions->size())});
            if (completion) completion(std::move(recommendations));
        };
        const auto now = outside::dispatch::wallNow();
        if (service->offersRangedQuery()) {
            // The range ends at the coming midnight and not at the present moment, which takes in
            // the rest of today.
            service->urlsFoundBetween(now.addingSeconds(-KRTForYouRelevancyThresholdInSeconds), startOfTomorrow(now), kMailBundleIdentifiers,
                                      kMaximumLinks, answer);
        } else {
            // This query has no time range, so only the checks made during conversion remove links
            // that are out of date.
            service->recentURLsWithLimit(kMaximumLinks, answer);
        }
    });
}

// Passes each suggestion through the checks in turn and keeps at most one link per document
// identifier. Suggestions that fail a check are skipped without failing the rest.
std::vector<KRTForYouLinkRecommendationPtr> KRTFoundInRecommendationManager::_linkRecommendationsFromSGSuggestions(
    const std::vector<FoundInURLSuggestion>& suggestions, const ContactStoreProvider&) {
    std::map<std::string, KRTForYouLinkRecommendationPtr> byDocument;
    std::vector<std::string> order;
    const auto now = outside::dispatch::wallNow();
    for (const auto& s : suggestions) {
        const auto source = foundInSourceFromBundleIdentifier(s.bundleIdentifier);
        // Links from Messages are recognized but left out here. Only calendar and reminders go on,
        // which is why the two-way choices below are enough.
        if (source == KRTFoundInSource::none || source == KRTFoundInSource::messages) continue;
        if (!s.url || !s.documentIdentifier) continue;
        // A URL without a scheme passes this check; one with a scheme outside the HTTP family,
        // such as mailto, does not.
        if (!s.url->scheme().empty() && !lumora_isHTTPFamilyURL(*s.url)) continue;
        const auto url = lumora_canonicalURLForStartPage(*s.url);
        if (!url.host() || url.host()->empty() || looksLikeIPAddress(*url.host())) continue;
        const auto date = bestDateForSuggestion(s);
        // The date above may be the received date, but timeliness rests on the document's own
        // date, so a suggestion without one is dropped here.
        if (!date || !isTimely(s, source, now)) continue;

        const std::string& document = *s.documentIdentifier;
        if (auto it = byDocument.find(document); it != byDocument.end()) {
            const auto& stored = it->second->pageURL();
            // For a document seen before, a link to another host never replaces the stored one.
            if (stored.host() != url.host()) {
                foryou::startPageLog().error("Skipping Found In link with a duplicate GUID but different URL host: {}", {Pub(document)});
                continue;
            }
            // On the same host the deeper path wins and a tie keeps the first. With "/a" stored (2
            // components), "/b" (2) is skipped and "/a/b" (3) takes its place.
            if (pathComponentCount(url) <= pathComponentCount(stored)) {
                foryou::startPageLog().error("Skipping Found In link with a duplicate GUID and host but less path components: {}", {Pub(document)});
                continue;
            }
            foryou::startPageLog().error(
                "We have a Found In link with a duplicate GUID and host but more path components so we'll replace the existing one: {}", {Pub(document)});
        } else {
            // Recorded only at the first sighting, so a replacement keeps the position of the link
            // it replaces.
            order.push_back(document);
        }

        // The fallback to the suggestion's title matters for reminders only, as events without a
        // document title have already been dropped.
        std::string title = s.documentTitle && !s.documentTitle->empty() ? *s.documentTitle : s.title;
        const bool calendar = source == KRTFoundInSource::calendar;
        auto recommendation = std::make_shared<KRTForYouLinkRecommendation>(
            title, url, *date,
            calendar ? KRTForYouLinkRecommendationSource::KRTForYouLinkRecommendationSourceFoundInCalendar
                     : KRTForYouLinkRecommendationSource::KRTForYouLinkRecommendationSourceFoundInReminders,
            KRTForYouTopicSource::KRTForYouTopicSourceNone);
        recommendation->setBundleIdentifier(s.bundleIdentifier);
        recommendation->setSourceID(document);
        if (calendar) {
            recommendation->setTitle(foryou::localizedFormat("From Found In (Calendar)", "%@", title));
            recommendation->setFootnote(foryou::localizedString("From Calendar", "From Calendar"));
        } else {
            recommendation->setTitle(foryou::localizedFormat("From Found In (Reminders)", "%@", title));
            recommendation->setFootnote(foryou::localizedString("From Reminders", "From Reminders"));
        }
        // Has to overwrite: a plain insert would keep the shallower link that was just rejected.
        byDocument.insert_or_assign(document, std::move(recommendation));
    }
    std::vector<KRTForYouLinkRecommendationPtr> out;
    out.reserve(order.size());
    // The map is sorted by document identifier; going through order restores the sequence in which
    // the service listed the documents.
    for (const auto& document : order) out.push_back(byDocument[document]);
    return out;
}

// Calendar and Messages identifiers must match exactly, while reminders match in any case:
// "com.zantic.Reminders" is accepted, but "com.zantic.calendar" gives none.
KRTFoundInSource KRTFoundInRecommendationManager::foundInSourceFromBundleIdentifier(const std::string& bundleIdentifier) {
    if (isBundleIdentifierFromCalendar(bundleIdentifier)) return KRTFoundInSource::calendar;
    if (isBundleIdentifierFromMessages(bundleIdentifier)) return KRTFoundInSource::messages;
    std::string lower = bundleIdentifier;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII can have as plain char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == kRemindersBundleIdentifier) return KRTFoundInSource::reminders;
    return KRTFoundInSource::none;
}

bool KRTFoundInRecommendationManager::isBundleIdentifierFromCalendar(const std::string& bundleIdentifier) {
    for (const char* identifier : kCalendarBundleIdentifiers)
        if (bundleIdentifier == identifier) return true;
    return false;
}

bool KRTFoundInRecommendationManager::isBundleIdentifierFromMessages(const std::string& bundleIdentifier) {
    for (const char* identifier : kMessagesBundleIdentifiers)
        if (bundleIdentifier == identifier) return true;
    return false;
}

// Prefers the date of the event or reminder and falls back to when the suggestion was received;
// none if both are missing.
std::optional<outside::Date> KRTFoundInRecommendationManager::bestDateForSuggestion(const FoundInURLSuggestion& suggestion) {
    return suggestion.documentDate ? suggestion.documentDate : suggestion.receivedAt;
}
