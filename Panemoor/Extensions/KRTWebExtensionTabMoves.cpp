/*
 * Moves tabs to an index of a window while keeping pinned tabs ahead of the others. The request is
 * split into two groups, each group gets an anchor tab worked out from the window's order before
 * any move, and its tabs are then placed before that anchor. An object of the wrong type ends the
 * request before anything moves, whereas a failing move leaves the earlier ones in place.
 */
#include "Panemoor/Extensions/KRTWebExtensionTabMoves.h"

#include <algorithm>
#include <set>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"

namespace {

using BrowserTabs = std::vector<std::shared_ptr<KRTWebExtensionTab>>;

// The tab of `section` at `position` once the moving tabs are left out; the first for a
// position of 0 or less, none past the end.
std::shared_ptr<KRTWebExtensionTab> anchorTab(std::int64_t position, const BrowserTabs& moving, const BrowserTabs& section) {
    std::set<double> movingIDs;
    for (const auto& tab : moving) movingIDs.insert(tab->idForWebExtensions());
    BrowserTabs remaining;
    for (const auto& tab : section)
        if (!movingIDs.count(tab->idForWebExtensions())) remaining.push_back(tab);
    if (remaining.empty()) return nullptr;
    if (position <= 0) return remaining.front();
    // The position counts the tabs that stay. Moving B to 2 in A B C D leaves A C D, so the anchor
    // is D and the result A C B D.
    if (position < static_cast<std::int64_t>(remaining.size())) return remaining[static_cast<std::size_t>(position)];
    return nullptr;
}

// Placing each tab before the same anchor keeps their order: X, then Y, before D gives X Y D.
std::optional<outside::Error> moveAll(const BrowserTabs& tabs, const std::shared_ptr<KRTWebExtensionTab>& before, KRTWebExtensionWindow& window) {
    for (const auto& tab : tabs) {
        // Filled in beforehand, so a move that fails without setting an error still reports one.
        outside::Error error("com.zantic.Lumora.WebExtensionTabs", 1);
        if (!window.moveWebExtensionTab(tab, before, &error)) return error;
    }
    return std::nullopt;
}

}  // namespace

outside::Error lumora_runtimeMismatchError(const std::string& description) {
    return outside::Error("com.zantic.Marrowin.RuntimeMismatch", 1, {{"description", outside::Value(description)}});
}

void KRTWebExtensionsMoveTabs(std::vector<outside::webengine::WebExtensionTabPtr> tabs, std::int64_t toIndex,
                              outside::webengine::WebExtensionWindowPtr window, std::function<void(std::optional<outside::Error>)> completion) {
    outside::dispatch::Queue::main()->async([tabs = std::move(tabs), toIndex, window = std::move(window), completion = std::move(completion)] {
        auto finish = [&](std::optional<outside::Error> error) {
            if (completion) completion(std::move(error));
        };
        auto target = std::dynamic_pointer_cast<KRTWebExtensionWindow>(window);
        if (!target) return finish(lumora_runtimeMismatchError("an internal error occurred"));
        BrowserTabs requested;
        for (const auto& tab : tabs)
            if (auto browserTab = std::dynamic_pointer_cast<KRTWebExtensionTab>(tab)) requested.push_back(browserTab);
        // A tab that failed the cast was left out, which shows as a smaller count.
        if (requested.size() != tabs.size()) return finish(lumora_runtimeMismatchError("an internal error occurred"));

        BrowserTabs pinned, others;
        for (const auto& tab : requested)
            (tab->webExtensionWindow() == target && tab->isPinnedTab() ? pinned : others).push_back(tab);

        const BrowserTabs current = target->webExtensionTabs();
        std::size_t pinnedCount = 0;
        // The pinned section ends at the last pinned tab, found from the back.
        for (std::size_t i = current.size(); i-- > 0;)
            if (current[i]->isPinnedTab()) {
                pinnedCount = i + 1;
                break;
            }
        const BrowserTabs pinnedSection(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(pinnedCount));
        const BrowserTabs unpinnedSection(current.begin() + static_cast<std::ptrdiff_t>(pinnedCount), current.end());

        auto pinnedAnchor = anchorTab(toIndex, pinned, pinnedSection);
        // Without this, pinned tabs would go to the window's end, behind the unpinned ones.
        if (!pinnedAnchor && !unpinnedSection.empty()) pinnedAnchor = unpinnedSection.front();
        // With 2 pinned tabs, index 3 is position 1 here, and index 1 gives -1, the first unpinned
        // tab.
        const auto otherAnchor = anchorTab(toIndex - static_cast<std::int64_t>(pinnedCount), others, unpinnedSection);

        // Pinned tabs go first: their anchor may be an unpinned tab that the second call moves.
        if (auto error = moveAll(pinned, pinnedAnchor, *target)) return finish(std::move(error));
        if (auto error = moveAll(others, otherAnchor, *target)) return finish(std::move(error));
        finish(std::nullopt);
    });
}
