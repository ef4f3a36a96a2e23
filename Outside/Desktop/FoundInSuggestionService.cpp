/*
 * Keeps reported links in a vector under a mutex and answers queries from copies. A query selects
 * its links under the lock, then sorts and trims them and hands them to the serial queue with the
 * lock released, so a completion may call the service again. Reports only append, so a link
 * reported twice is held twice.
 */
#include "Outside/Desktop/FoundInSuggestionService.h"

#include <algorithm>

#include "Outside/Desktop/_ProcessShared.h"

#include "Outside/IPC/SystemNotificationCenter.h"

namespace outside::desktop {

namespace {

ProcessShared<FoundInSuggestionService>& foundInShared() {
    static ProcessShared<FoundInSuggestionService> shared;
    return shared;
}

// A link with neither date gets a default-constructed Date, so it can still be compared and
// sorted.
outside::Date dateOf(const FoundInURLSuggestion& s) { return s.documentDate ? *s.documentDate : s.receivedAt.value_or(outside::Date{}); }

// The newest `limit` of `found` by `date`, answered on `queue`.
template <typename DateOf>
void answer(std::vector<FoundInURLSuggestion> found, std::size_t limit, DateOf date, const dispatch::QueuePtr& queue,
            FoundInSuggestionService::Completion completion) {
    // Stable, so links with equal dates stay in the order they were reported. Dates 3, 9, 5 with a
    // limit of 2 give 9, 5.
    std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) { return date(a) > date(b); });
    if (found.size() > limit) found.resize(limit);
    queue->async([found = std::move(found), completion = std::move(completion)] { completion(found, std::nullopt); });
}

}  // namespace

std::shared_ptr<FoundInSuggestionService> FoundInSuggestionService::shared() { return foundInShared().get(); }

void FoundInSuggestionService::setShared(std::shared_ptr<FoundInSuggestionService> service) { foundInShared().set(std::move(service)); }

FoundInSuggestionService::FoundInSuggestionService() : queue_(dispatch::Queue::makeSerial("com.zantic.FoundIn.service")) {}

void FoundInSuggestionService::urlsFoundBetween(outside::Date start, outside::Date end, std::vector<std::string> excluded, std::size_t limit,
                                                Completion completion) {
    std::vector<FoundInURLSuggestion> found;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : suggestions_) {
            const auto date = dateOf(s);
            // The end is exclusive so that adjoining ranges don't return a link twice: for 10 to
            // 20, a date of 10 is kept and 20 falls to the next range.
            if (date < start || date >= end) continue;
            if (std::find(excluded.begin(), excluded.end(), s.bundleIdentifier) != excluded.end()) continue;
            found.push_back(s);
        }
    }
    answer(std::move(found), limit, dateOf, queue_, std::move(completion));
}

void FoundInSuggestionService::recentURLsWithLimit(std::size_t limit, Completion completion) {
    std::vector<FoundInURLSuggestion> found;
    {
        std::lock_guard lock(mutex_);
        found = suggestions_;
    }
    // Ranks by received date alone, so a link just received from an old document still comes
    // first.
    answer(std::move(found), limit, [](const FoundInURLSuggestion& s) { return s.receivedAt.value_or(outside::Date{}); }, queue_,
           std::move(completion));
}

void FoundInSuggestionService::reportSuggestions(std::vector<FoundInURLSuggestion> suggestions) {
    {
        std::lock_guard lock(mutex_);
        suggestions_.insert(suggestions_.end(), std::make_move_iterator(suggestions.begin()), std::make_move_iterator(suggestions.end()));
    }
    // Posted after the block above releases mutex_, so an observer that queries in response finds
    // the new links stored and the lock free.
    outside::ipc::SystemNotificationCenter::shared().post(kURLsDidChangeNotification);
}

}  // namespace outside::desktop
