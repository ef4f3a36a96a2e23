/*
 * Holds the items in order and raises a counter after each change, so observers know to read
 * again. Expiry works in two ways: a delayed main-queue task removes items when due, and both
 * readers sweep first, so a late task does not let an expired item be returned.
 */
#include "Outside/UI/Pasteboard.h"

#include <algorithm>

namespace outside::ui {

Pasteboard& Pasteboard::general() {
    // Never deleted, so the delayed tasks that capture it stay valid.
    static Pasteboard* board = new Pasteboard;
    return *board;
}

void Pasteboard::clearContents() {
    items_.clear();
    changeCount.set(changeCount.get() + 1);
}

void Pasteboard::addString(std::string text, bool isSensitive, std::optional<std::chrono::nanoseconds> expiresAfter) {
    Item item{std::move(text), isSensitive, std::nullopt};
    if (expiresAfter) {
        item.expiresAt = dispatch::now() + *expiresAfter;
        // Remove it when it expires even if nobody reads the pasteboard, so a mirror of it
        // (the desktop clipboard) lets go of the secret too.
        dispatch::Queue::main()->after(*expiresAfter, [this] { removeExpired(); });
    }
    items_.push_back(std::move(item));
    changeCount.set(changeCount.get() + 1);
}

void Pasteboard::setString(std::string text, bool isSensitive, std::optional<std::chrono::nanoseconds> expiresAfter) {
    // Cleared directly, not through clearContents, so a replacement counts as one change (7
    // becomes 8).
    items_.clear();
    addString(std::move(text), isSensitive, expiresAfter);
}

void Pasteboard::removeExpired() {
    const auto now = dispatch::now();
    const auto before = items_.size();
    std::erase_if(items_, [now](const Item& i) { return i.expiresAt && *i.expiresAt <= now; });
    // A task whose item was already cleared finds nothing to remove and leaves the counter alone.
    if (items_.size() != before) changeCount.set(changeCount.get() + 1);
}

std::vector<Pasteboard::Item> Pasteboard::items() {
    removeExpired();
    return items_;
}

std::optional<std::string> Pasteboard::string() {
    removeExpired();
    if (items_.empty()) return std::nullopt;
    return items_.front().text;
}

}  // namespace outside::ui
