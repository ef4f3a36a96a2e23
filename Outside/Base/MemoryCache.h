// An in-memory cache of objects by key, as the toolkit offers it to hold what is costly to make
// again (decoded images, drawn icons). It has no count or cost limit and evicts nothing on its
// own: what is put in stays until it is replaced or removed. A lookup that misses answers
// nothing.
//
// Keys are ordered by `Compare`; keys that only hash and compare equal name their map instead
// (`Map`, an unordered map of the same key and value).
//
// Thread-safe: every operation may be called from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace outside {

template <class Key, class Value, class Compare = std::less<>, class Map = std::map<Key, Value, Compare>>
class MemoryCache {
public:
    std::optional<Value> objectForKey(const Key& key) const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    void setObject(Value value, const Key& key) {
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(key, std::move(value));
    }
    void removeObjectForKey(const Key& key) {
        std::lock_guard lock(mutex_);
        entries_.erase(key);
    }
    void removeAllObjects() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    mutable std::mutex mutex_;
    Map entries_;
};

}  // namespace outside
