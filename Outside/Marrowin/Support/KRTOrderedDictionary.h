// A dictionary that keeps its keys in the order they were first added: a new key goes to the
// end, and assigning a key it already holds replaces the value in place. A plain value; keys
// need equality.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <utility>
#include <vector>

template <class Key, class Value>
class KRTOrderedDictionary {
public:
    using Entry = std::pair<Key, Value>;

    // The value stored for `key`, or null.
    const Value* find(const Key& key) const {
        const auto it = position(entries_, key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool contains(const Key& key) const { return find(key) != nullptr; }
    // Replaces the value of a key already held (which keeps its place), else adds the key at
    // the end.
    void set(const Key& key, Value value) {
        const auto it = position(entries_, key);
        if (it != entries_.end()) it->second = std::move(value);
        else entries_.emplace_back(key, std::move(value));
    }
    // Removes the entries `condition` holds for; the others keep their order. The number removed.
    template <class Condition>
    std::size_t removeIf(Condition condition) {
        return std::erase_if(entries_, [&](const Entry& e) { return condition(e.first, e.second); });
    }
    std::size_t count() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The keys in their order.
    std::vector<Key> keys() const {
        std::vector<Key> keys;
        keys.reserve(entries_.size());
        for (const auto& e : entries_) keys.push_back(e.first);
        return keys;
    }
    // The (key, value) entries in their order.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto rbegin() const { return entries_.rbegin(); }
    auto rend() const { return entries_.rend(); }

    friend bool operator==(const KRTOrderedDictionary& a, const KRTOrderedDictionary& b)
        requires std::equality_comparable<Key> && std::equality_comparable<Value>
    {
        return a.entries_ == b.entries_;
    }

private:
    template <class Entries>
    static auto position(Entries& entries, const Key& key) {
        return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.first == key; });
    }

    std::vector<Entry> entries_;
};
