#include "Outside/Desktop/SearchResults.h"

#include "Outside/Dispatch/Queue.h"

namespace outside::desktop::search {

void ResultImage::loadImageDataWithCompletionHandler(std::function<void(std::optional<outside::Data>)> completion) const {
    static const auto queue = dispatch::Queue::makeSerial("com.zantic.SearchResults.images");
    queue->async([bytes = bytes_, completion = std::move(completion)] {
        if (completion) completion(bytes);
    });
}

const CardSection* SearchResult::lumora_firstInlineCardSectionOfClass(CardSectionKind kind) const {
    if (!inlineCard) return nullptr;
    for (const auto& section : inlineCard->cardSections)
        if (section.kind == kind) return &section;
    return nullptr;
}

}  // namespace outside::desktop::search
