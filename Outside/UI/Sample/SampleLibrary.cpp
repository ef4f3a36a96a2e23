/*
 * Holds the items in an Observable and changes them by copying the list, editing the copy and
 * setting it back, so that each change passes through items.set(). Reads go through get() and
 * register no observer, which leaves observing to the views that call them.
 */
#include "Outside/UI/Sample/SampleLibrary.h"

#include <algorithm>
#include <cctype>

namespace outside::ui::sample {

namespace {
// Works byte by byte; the cast matters because std::tolower() is undefined for negative char
// values.
std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

SampleLibrary::SampleLibrary(std::vector<SampleItem> initial) {
    // New ids start above the highest one given: ids 1 to 4 make the next one 5, and an empty list
    // leaves it at 1. This has to be read before the list is moved away.
    for (const auto& i : initial) nextID_ = std::max(nextID_, i.id + 1);
    items.set(std::move(initial));
}

std::vector<SampleItem> SampleLibrary::demoItems() {
    return {
        {1, "example.com", "ann@example.com", "correct horse", true},
        {2, "mail.example.org", "ann", "battery staple", false},
        {3, "shop.example.net", "ann.smith", "tr0ub4dor&3", false},
        {4, "news.example.com", "asmith", "letmein-2026", true},
    };
}

std::vector<SampleItem> SampleLibrary::listedItems() const {
    const auto all = items.get();
    // No chosen source counts as all items; only the favourites source filters.
    const auto chosen = source.get().value_or(allSource);
    const auto needle = lowered(searchText.get());
    std::vector<SampleItem> out;
    for (const auto& i : all) {
        if (chosen == favouritesSource && !i.isFavourite) continue;
        if (!needle.empty() && lowered(i.title).find(needle) == std::string::npos &&
            lowered(i.userName).find(needle) == std::string::npos)
            continue;
        out.push_back(i);
    }
    // Titles compare by byte value, so capitals come before small letters; equal titles keep the
    // order they were added in.
    std::stable_sort(out.begin(), out.end(), [](const SampleItem& a, const SampleItem& b) { return a.title < b.title; });
    return out;
}

std::optional<SampleItem> SampleLibrary::item(int id) const {
    for (const auto& i : items.get())
        if (i.id == id) return i;
    return std::nullopt;
}

int SampleLibrary::add(std::string title, std::string userName, std::string password) {
    auto all = items.get();
    const int id = nextID_++;
    all.push_back({id, std::move(title), std::move(userName), std::move(password), false});
    items.set(std::move(all));
    return id;
}

void SampleLibrary::remove(int id) {
    auto all = items.get();
    std::erase_if(all, [id](const SampleItem& i) { return i.id == id; });
    items.set(std::move(all));
    // A selection must not go on naming an item that is gone.
    if (selectedID.get() == id) selectedID.set(std::nullopt);
}

void SampleLibrary::setFavourite(int id, bool favourite) {
    auto all = items.get();
    for (auto& i : all)
        if (i.id == id) i.isFavourite = favourite;
    items.set(std::move(all));
}

}  // namespace outside::ui::sample
