// An entry of a web view's back-forward list: one for each main-frame navigation that
// committed, made when it commits and kept for the view's life. Libraries above the engine
// keep values of their own on an item, each under a key of theirs, for the item's lifetime
// (held strongly).
//
// Thread-safe: a mutex guards the values.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace outside::webengine {

class BackForwardListItem {
public:
    explicit BackForwardListItem(std::string url) : url_(std::move(url)) {}
    BackForwardListItem(const BackForwardListItem&) = delete;
    BackForwardListItem& operator=(const BackForwardListItem&) = delete;

    // The URL the navigation committed.
    const std::string& url() const { return url_; }

    // The value kept under `key`; none when there is none.
    std::shared_ptr<void> associatedValue(std::string_view key) const {
        std::lock_guard lock(mutex_);
        auto found = values_.find(key);
        return found == values_.end() ? nullptr : found->second;
    }
    // Keeps `value` under `key`, replacing what was there; none removes it.
    void setAssociatedValue(std::string key, std::shared_ptr<void> value) {
        std::lock_guard lock(mutex_);
        if (value) values_.insert_or_assign(std::move(key), std::move(value));
        else values_.erase(key);
    }

private:
    const std::string url_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<void>, std::less<>> values_;
};

}  // namespace outside::webengine
