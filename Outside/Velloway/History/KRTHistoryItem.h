// One page of the browsing history: its URL, title and what its visits add up to.
//
// An item is shared: the history keeps it and updates it in place as visits are recorded, so a
// caller holding one sees later visits. The scalar fields may be read from any thread. The daily
// and weekly visit count scores are read only on KRTHistoryItemSynchronizationQueue(), through
// the pointer and count pairs; the history changes them only there.
//
// The score arrays: entry i of the daily scores is the visit count score of the visits made
// i days before the day of the last visit (days counted from the reference date, 86400 seconds
// each), at most 7 entries; the weekly scores do the same with 7-day weeks, at most 4 entries.
// Trailing zero entries are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/History/KRTHistoryVisit.h"

// The serial queue that serialises reads and writes of the items' score arrays. Never block on
// it from inside it (sync onto it from its own work aborts).
const outside::dispatch::QueuePtr& KRTHistoryItemSynchronizationQueue();

class KRTHistoryItem {
public:
    inline static constexpr std::size_t maximumDailyVisitCountScores = 7;
    inline static constexpr std::size_t maximumWeeklyVisitCountScores = 4;

    struct Fields {
        outside::URL url;
        std::string title;
        std::int32_t visitCount = 0;
        std::int32_t visitCountScore = 0;
        std::optional<KRTHistoryVisit> lastVisit;
        std::vector<std::int32_t> dailyVisitCountScores;
        std::vector<std::int32_t> weeklyVisitCountScores;
    };

    // What a list of visits of one URL adds up to (in any order; ties of time keep the later
    // one in the list as the last visit).
    static Fields fieldsFromVisits(outside::URL url, std::string title, const std::vector<KRTHistoryVisit>& visits);

    explicit KRTHistoryItem(Fields fields);

    const outside::URL& url() const { return fields_.url; }
    const std::string& urlString() const { return fields_.url.absoluteString(); }
    std::string title() const;
    std::int32_t visitCount() const;
    std::int32_t visitCountScore() const;
    std::optional<KRTHistoryVisit> lastVisit() const;
    // None for an item never visited.
    std::optional<outside::Date> lastVisitedDate() const;
    // Reference-date seconds of the last visit; 0 for an item never visited.
    double lastVisitedTimeInterval() const;
    bool lastVisitWasFailure() const;
    bool lastVisitWasHTTPNonGet() const;

    // The scalar totals read together, under one lock (what a scoring pass reads of every item).
    struct Totals {
        std::int32_t visitCountScore = 0;
        // As lastVisitedTimeInterval(): 0 for an item never visited.
        double lastVisitedTimeInterval = 0;
        bool lastVisitWasFailure = false;
        bool lastVisitWasHTTPNonGet = false;
        bool lastVisitRedirected = false;
    };
    Totals totals() const;

    // On KRTHistoryItemSynchronizationQueue() only.
    const std::int32_t* dailyVisitCountScoresPtrOnSynchronizationQueue() const { return fields_.dailyVisitCountScores.data(); }
    std::size_t dailyVisitCountScoresCountOnSynchronizationQueue() const { return fields_.dailyVisitCountScores.size(); }
    const std::int32_t* weeklyVisitCountScoresPtrOnSynchronizationQueue() const { return fields_.weeklyVisitCountScores.data(); }
    std::size_t weeklyVisitCountScoresCountOnSynchronizationQueue() const { return fields_.weeklyVisitCountScores.size(); }

    // The history's side: takes new totals (the URL stays). Call off the synchronization queue.
    void _update(Fields fields);

private:
    mutable std::mutex mutex_;
    // The URL never changes; the score arrays are used on the synchronization queue only; the
    // other fields are guarded by mutex_.
    Fields fields_;
};
