/*
 * Makes the sample items shown in place of real ones and sets how many items each widget family
 * holds. That number limits both the placeholder and the real load, and the large layout uses it
 * as its row capacity.
 */
#include "Glimmerpane/ReadingListWidgetData.h"

#include "Outside/Imaging/SymbolImages.h"

namespace {

constexpr const char* kSampleTitle = "A faster browser with a reading list that follows you";
constexpr const char* kSampleAddress = "https://news.lumora.example/2026/browser-release";

// The browser's symbol; where the symbol library lacks it, our own drawing of it under its name.
outside::imaging::ImagePtr browserSymbol() {
    // Resolved on first use and then shared by the sample items; the initialisation of a local
    // static is thread-safe.
    static const outside::imaging::ImagePtr symbol = [] {
        if (auto image = outside::imaging::systemSymbolImage("lumora")) return image;
        return outside::imaging::makeSymbolImage(
            "lumora", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'><circle cx='8' cy='8' r='7' fill='none' "
                      "stroke='black' stroke-width='1.5'/><path d='M11 5 9 9 5 11 7 7z' fill='black'/></svg>");
    }();
    return symbol;
}

}  // namespace

ReadingListWidgetData ReadingListWidgetData::placeholder(std::size_t itemCount) {
    // The parse result is dereferenced unchecked, so kSampleAddress must stay a well-formed URL.
    static const outside::URL address = *outside::URL::parse(kSampleAddress);
    ReadingListWidgetData data;
    // The default is true; left so, a list full of samples would still call itself empty.
    data.readingListIsEmpty = false;
    // Each item gets a fresh identifier because the large layout uses it as the row's view
    // identity.
    for (std::size_t i = 0; i < itemCount; ++i)
        data.unreadItems.push_back(
            {kSampleTitle, address.host().value_or(""), address, browserSymbol(), outside::UUID::random()});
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
