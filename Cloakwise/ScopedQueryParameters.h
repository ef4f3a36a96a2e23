// The link-filtering map, read on every link cleaned: query parameter name -> the domains and
// paths removal is limited to (UQLinkFilteringConditionals; empty sets mean any). Made from
// UQLinkFilteringData::scopedQueryParameters() whenever the "QUERY_PARAM" list is converted
// and cached by UQResources, it is a hash map that answers "is this name listed?" without
// building a string, and turns most names that are not listed away on their length and first
// byte alone.
//
// Immutable after construction; any number of threads may read one table.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Cloakwise/UQLinkFilteringData.h"

namespace Cloakwise {

class ScopedQueryParameters {
public:
    ScopedQueryParameters() = default;
    explicit ScopedQueryParameters(const std::map<std::string, UQLinkFilteringConditionals>& scoped);

    bool empty() const { return entries_.empty(); }
    // The entries, in no particular order.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    // The conditions of `name` (compared exactly), or null when it is not listed.
    const UQLinkFilteringConditionals* find(std::string_view name) const {
        if (name.empty() || !firstBytes_[static_cast<unsigned char>(name.front())] ||
            !(lengths_ & lengthBit(name.size())))
            return nullptr;
        auto found = entries_.find(name);
        return found == entries_.end() ? nullptr : &found->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: names are short
            for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
            return static_cast<std::size_t>(hash);
        }
    };
    // Lengths 1 to 63 have a bit each; longer names share bit 0.
    static std::uint64_t lengthBit(std::size_t length) { return std::uint64_t{1} << (length < 64 ? length : 0); }

    std::unordered_map<std::string, UQLinkFilteringConditionals, Hash, std::equal_to<>> entries_;
    std::bitset<256> firstBytes_;
    std::uint64_t lengths_ = 0;
};

}  // namespace Cloakwise
