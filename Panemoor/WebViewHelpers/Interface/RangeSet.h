// A set of half-open ranges [first, second) of one kind of position, kept sorted and disjoint:
// a range added that touches or overlaps others is merged with them. A plain value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <set>
#include <utility>

#include "Outside/Base/AttributedString.h"

template <class Bound>
class RangeSet {
public:
    using Range = std::pair<Bound, Bound>;

    RangeSet() = default;
    RangeSet(std::initializer_list<Range> ranges) {
        for (auto [from, to] : ranges) insert(from, to);
    }
    // Adds [from, to); empty or reversed ranges add nothing.
    void insert(Bound from, Bound to) {
        if (!(from < to)) return;
        auto it = ranges_.lower_bound({from, from});
        if (it != ranges_.begin() && !(std::prev(it)->second < from)) --it;
        while (it != ranges_.end() && !(to < it->first)) {
            from = std::min(from, it->first);
            to = std::max(to, it->second);
            it = ranges_.erase(it);
        }
        ranges_.insert({from, to});
    }
    bool empty() const { return ranges_.empty(); }
    // In ascending order.
    const std::set<Range>& ranges() const { return ranges_; }
    bool operator==(const RangeSet&) const = default;

    // For character offsets (grapheme clusters): the ranges of `string`'s indices (its byte
    // offsets) they cover, in one walk over the string. A range past the string's end is
    // skipped, an empty one adds nothing.
    RangeSet<std::size_t> toAttributedStringRangeSet(const outside::AttributedString& string) const;

private:
    std::set<Range> ranges_;
};

template <>
RangeSet<std::size_t> RangeSet<std::int64_t>::toAttributedStringRangeSet(const outside::AttributedString& string) const;
