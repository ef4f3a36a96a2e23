// Pasteboard: the general pasteboard of the session. Items are texts; a sensitive item (a
// copied password) carries an expiry and is gone once it passes, read against the dispatch
// clock (virtual under a TestScheduler). A renderer mirrors the pasteboard into the desktop
// clipboard by observing `changeCount`.
//
// Main queue only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::ui {

class Pasteboard {
public:
    struct Item {
        std::string text;
        bool isSensitive = false;
        std::optional<dispatch::TimePoint> expiresAt;
    };

    static Pasteboard& general();

    void clearContents();
    // Adds a text item; a sensitive one may be given a lifetime after which it is removed.
    void addString(std::string text, bool isSensitive = false,
                   std::optional<std::chrono::nanoseconds> expiresAfter = std::nullopt);
    // Clears the pasteboard and writes `text` as its only item.
    void setString(std::string text, bool isSensitive = false,
                   std::optional<std::chrono::nanoseconds> expiresAfter = std::nullopt);

    // The items that have not expired.
    std::vector<Item> items();
    std::optional<std::string> string();
    // Goes up by one on every change, expiry included.
    Observable<long long> changeCount{0};

private:
    void removeExpired();
    std::vector<Item> items_;
};

}  // namespace outside::ui
