/*
 * Turns the configured interval and limit into a single history query and hands the completion
 * straight on.
 */
#include "Panemoor/ForYou/KRTRecentHistoryTopicTagController.h"

void KRTRecentHistoryTopicTagController::loadTopicsWithCompletionHandler(Completion completionHandler) const {
    // Read once so that both ends of the range rest on the same instant; the default 604800
    // seconds reach back seven days.
    const outside::Date now = outside::dispatch::wallNow();
    history_->fetchTopicsFromStartDate(now.addingSeconds(-timeIntervalBeforeNowForFetchingTags_), now,
                                       maximumNumberOfTopics_, 1,
                                       static_cast<std::int64_t>(KRTHistoryTopicSortOrder::byLastVisit),
                                       std::move(completionHandler));
}
