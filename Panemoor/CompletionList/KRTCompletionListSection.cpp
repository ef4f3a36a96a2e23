/*
 * Hashes a section from its type, item count and ordered item hashes, so sections that compare
 * equal hash alike.
 */
#include "Panemoor/CompletionList/KRTCompletionListSection.h"

#include "Panemoor/CompletionList/_KRTCompletionListHasher.h"

std::size_t KRTCompletionListSection::hash() const {
    KRTCompletionListHasher hasher;
    hasher.add(static_cast<int>(type_));
    hasher.add(items.size());
    for (const auto& item : items) hasher.combine(item.hash());
    return hasher.value();
}
