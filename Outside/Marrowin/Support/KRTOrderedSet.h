// A collection in the order its elements were added, each element once: adding one it already
// holds leaves it at its first place. A plain value; elements need equality and ordering.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <set>
#include <vector>

template <class Element>
class KRTOrderedSet {
public:
    KRTOrderedSet() = default;
    KRTOrderedSet(std::initializer_list<Element> elements) {
        for (const auto& element : elements) add(element);
    }

    // False when the set held the element already.
    bool add(const Element& element) {
        if (!seen_.insert(element).second) return false;
        elements_.push_back(element);
        return true;
    }
    // False when the set did not hold the element; the others keep their order.
    bool remove(const Element& element) {
        if (seen_.erase(element) == 0) return false;
        elements_.erase(std::find(elements_.begin(), elements_.end(), element));
        return true;
    }
    bool contains(const Element& element) const { return seen_.count(element) != 0; }
    std::size_t count() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    // The elements in their order.
    const std::vector<Element>& array() const { return elements_; }
    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }

    friend bool operator==(const KRTOrderedSet& a, const KRTOrderedSet& b) { return a.elements_ == b.elements_; }

private:
    std::vector<Element> elements_;
    std::set<Element> seen_;
};
