// A topic tag of the browsing history: a topic (identifier and title) that pages were tagged
// with, and the items that carry it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KRTHistoryItem;

struct KRTHistoryTag {
    std::string identifier;
    std::string title;
    // What kind of tag it is; the page topics are level 200.
    std::int64_t level = 0;
    // Newest last visit first.
    std::vector<std::shared_ptr<KRTHistoryItem>> historyItems;
};
