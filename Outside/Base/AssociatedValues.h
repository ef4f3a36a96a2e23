// Values that callers keep on an object they do not own, by key: answers computed once per
// object (an image's analysis, a manifest's chosen name), living as long as the object.
//
// Not synchronised: an object whose values are set stays on one queue.
#pragma once

#include <any>
#include <map>
#include <string>

namespace outside {

class AssociatedValues {
public:
    // The value kept under `key`, or null when none or of another type.
    template <class T>
    T* associatedValue(const std::string& key) {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T>
    void setAssociatedValue(const std::string& key, T value) {
        values_[key] = std::move(value);
    }

private:
    std::map<std::string, std::any> values_;
};

}  // namespace outside
