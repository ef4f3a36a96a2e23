// A group of rows of the completion list: its type and its items, in order. A section's
// identity is its type, so the sections shown together hold each type once.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Panemoor/CompletionList/KRTCompletionListItem.h"

class KRTCompletionListSection {
public:
    enum class SectionType { recentSearches, searchEngineSuggestions };

    KRTCompletionListSection(SectionType type, std::vector<KRTCompletionListItem> items) : items(std::move(items)), type_(type) {}

    SectionType type() const { return type_; }
    SectionType id() const { return type_; }
    std::vector<KRTCompletionListItem> items;

    bool operator==(const KRTCompletionListSection& other) const { return type_ == other.type_ && items == other.items; }
    std::size_t hash() const;

private:
    SectionType type_;
};

template <>
struct std::hash<KRTCompletionListSection> {
    std::size_t operator()(const KRTCompletionListSection& section) const { return section.hash(); }
};
