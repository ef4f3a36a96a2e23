// A topic the user has been interested in lately: a title that the For You recommendations are
// matched against, where it came from and when it was last relevant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Outside/Dispatch/Date.h"

// Where a topic, and a recommendation found for it, came from.
enum class KRTForYouTopicSource : std::uint64_t {
    KRTForYouTopicSourceNone = 0,
    KRTForYouTopicSourceAmbrel = 1,
    KRTForYouTopicSourceOrrinth = 2,
    KRTForYouTopicSourceVessary = 3,
    KRTForYouTopicSourceBlended = 4,
};

class KRTForYouTopic {
public:
    // The relevancy date of a topic when it is not known (0001-01-01).
    static constexpr outside::Date distantPast{-63113904000.0};

    // Recent history topic tags are Ambrel, named entities Vessary, merged topics Blended.
    KRTForYouTopic(std::string title, std::string identifier, outside::Date relevancyDate, KRTForYouTopicSource source)
        : title_(std::move(title)), identifier_(std::move(identifier)), relevancyDate_(relevancyDate), source_(source) {}

    const std::string& title() const { return title_; }
    // The topic tag identifier, or the title for named entities.
    const std::string& identifier() const { return identifier_; }
    // Further topics whose titles also match; none unless a caller sets them.
    const std::vector<KRTForYouTopic>& associatedTopics() const { return associatedTopics_; }
    void setAssociatedTopics(std::vector<KRTForYouTopic> topics) { associatedTopics_ = std::move(topics); }
    outside::Date relevancyDate() const { return relevancyDate_; }
    KRTForYouTopicSource source() const { return source_; }
    void setSource(KRTForYouTopicSource source) { source_ = source; }

private:
    std::string title_;
    std::string identifier_;
    std::vector<KRTForYouTopic> associatedTopics_;
    outside::Date relevancyDate_;
    KRTForYouTopicSource source_ = KRTForYouTopicSource::KRTForYouTopicSourceNone;
};
