/*
 * Flattens a tree of entries into one run of keyed rows, depth first, with each parent ahead of
 * its children. The open entries are kept in view state as a list of keys; a chevron's action
 * rewrites that list, and a later evaluation of the body walks the tree again with it.
 */
#include "Outside/UI/OutlineGroup.h"

#include <algorithm>
#include <memory>

#include "Outside/UI/Context.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

namespace {

struct OutlineView {
    std::shared_ptr<const std::vector<OutlineEntry>> entries;

    Element body(Context& cx) const {
        auto open = cx.state<std::vector<std::string>>("openEntries");
        const auto openKeys = open.get();
        std::vector<AnyTag> keys;
        std::vector<Element> rows;
        // A lambda cannot name itself, so it is passed to itself in order to recurse.
        auto add = [&](const auto& self, const std::vector<OutlineEntry>& level, int depth) -> void {
            for (const auto& entry : level) {
                const bool isOpen = std::find(openKeys.begin(), openKeys.end(), entry.key) != openKeys.end();
                Element row = entry.content;
                // Tests for a list, not for its size: an entry with an empty list gets a chevron
                // but adds no rows.
                if (entry.children) {
                    auto chevron = Button(Image(isOpen ? "chevron.down" : "chevron.right"), [open, key = entry.key, isOpen] {
                                       // Read again at the press, so changes made since this body
                                       // ran are kept; erasing first means the key is never listed
                                       // twice.
                                       auto list = open.get();
                                       std::erase(list, key);
                                       if (!isOpen) list.push_back(key);
                                       open.set(std::move(list));
                                   })
                                       .buttonStyle("plain")
                                       .accessibilityIdentifier("disclosure " + entry.key)
                                       .accessibilityLabel(isOpen ? "Collapse" : "Expand");
                    row = HStack({std::move(chevron), std::move(row)});
                }
                // Applied after the chevron is joined on, so both move: depth 2 gives 48 points.
                if (depth > 0) row = std::move(row).padding(EdgeInsets{0, kOutlineIndentation * depth, 0, 0});
                keys.emplace_back(entry.key);
                rows.push_back(std::move(row));
                // Keys of open descendants stay in the state while a parent is closed, so
                // reopening it shows them open again.
                if (entry.children && isOpen) self(self, *entry.children, depth + 1);
            }
        };
        add(add, *entries, 0);
        return ForEachAny(std::move(keys), std::move(rows));
    }
};

}  // namespace

Element OutlineGroup(std::vector<OutlineEntry> entries) {
    return OutlineView{std::make_shared<const std::vector<OutlineEntry>>(std::move(entries))};
}

}  // namespace outside::ui
