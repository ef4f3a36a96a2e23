// Reads back the topic tags of the last days from the browsing history.
//
// Not synchronised: set the numbers before loading, from one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/Velloway/History/KRTHistory.h"

class KRTRecentHistoryTopicTagController {
public:
    using Completion = std::function<void(std::vector<KRTHistoryTag> tags, std::optional<outside::Error> error)>;

    explicit KRTRecentHistoryTopicTagController(std::shared_ptr<KRTHistory> history) : history_(std::move(history)) {}

    const std::shared_ptr<KRTHistory>& history() const { return history_; }
    std::uint64_t maximumNumberOfTopics() const { return maximumNumberOfTopics_; }
    void setMaximumNumberOfTopics(std::uint64_t maximum) { maximumNumberOfTopics_ = maximum; }
    double timeIntervalBeforeNowForFetchingTags() const { return timeIntervalBeforeNowForFetchingTags_; }
    void setTimeIntervalBeforeNowForFetchingTags(double seconds) { timeIntervalBeforeNowForFetchingTags_ = seconds; }

    // The tags of items visited from the interval before now until now, at most the maximum
    // (0: no limit), newest first; the completion runs on the history's queue.
    void loadTopicsWithCompletionHandler(Completion completionHandler) const;

private:
    const std::shared_ptr<KRTHistory> history_;
    std::uint64_t maximumNumberOfTopics_ = 0;
    double timeIntervalBeforeNowForFetchingTags_ = 604800;
};
