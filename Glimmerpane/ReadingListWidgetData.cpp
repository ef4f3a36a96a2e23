#include "Glimmerpane/ReadingListWidgetData.h"

#include "Outside/Imaging/SymbolImages.h"

namespace {

constexpr const char* kSampleTitle = "A faster browser with a reading list that follows you";
constexpr const char* kSampleAddress = "https://news.lumora.example/2026/browser-release";

}  // namespace

ReadingListWidgetData ReadingListWidgetData::placeholder(std::size_t itemCount) {
    static const outside::URL address = *outside::URL::parse(kSampleAddress);
    ReadingListWidgetData data;
    data.readingListIsEmpty = false;
    for (std::size_t i = 0; i < itemCount; ++i)
        data.unreadItems.push_back(
            {kSampleTitle, address.host().value_or(""), address, outside::imaging::systemSymbolImage("lumora"), outside::UUID::random()});
    return data;
}

std::size_t maximumItemCount(outside::widgets::WidgetFamily family) {
    switch (family) {
        case outside::widgets::WidgetFamily::systemSmall: return 1;
        case outside::widgets::WidgetFamily::systemMedium: return 2;
        case outside::widgets::WidgetFamily::systemLarge: return 5;
        default: return 1;
    }
}
