// A file chooser that waits for the user over the window that asked, so that locking the app
// can close it: whatever it answers after that counts as a cancel.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VXPendingFileChoice {
public:
    // Starts waiting over `window` (replacing a wait before); the token tells the chooser's
    // answer whether the wait was abandoned meanwhile.
    std::shared_ptr<bool> begin(const std::string& window) {
        auto abandoned = std::make_shared<bool>(false);
        pending_ = Pending{window, abandoned};
        return abandoned;
    }
    // The chooser answered: the wait ends, unless a later one replaced it.
    void end(const std::shared_ptr<bool>& token) {
        if (pending_ && pending_->abandoned == token) pending_.reset();
    }
    // Abandons the wait, if any, and closes its chooser through `dismiss` (when there is one).
    void cancel(const std::function<void(const std::string& window)>& dismiss) {
        if (!pending_) return;
        auto pending = std::move(*pending_);
        pending_.reset();
        *pending.abandoned = true;
        if (dismiss) dismiss(pending.window);
    }

private:
    struct Pending {
        std::string window;
        std::shared_ptr<bool> abandoned;
    };
    std::optional<Pending> pending_;
};
