// The result window of the contacts autocompletion: shows a store's suggestions under a field,
// attached as a child of the field's window (a ChildWindowHost). It only records its state:
// the parent it is attached to, whether it is on screen, its store and row limit, and its
// delegate (held weakly).
//
// Queue contract: the main queue.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "Outside/Contacts/ContactAutocompleteStore.h"

namespace outside::contacts {

class ContactAutocompleteWindow;

// A window that holds child windows, such as the window of the field the results belong to.
class ChildWindowHost : public std::enable_shared_from_this<ChildWindowHost> {
public:
    void addChildWindow(const std::shared_ptr<ContactAutocompleteWindow>& child);
    void removeChildWindow(const std::shared_ptr<ContactAutocompleteWindow>& child);
    const std::vector<std::shared_ptr<ContactAutocompleteWindow>>& childWindows() const { return children_; }

private:
    std::vector<std::shared_ptr<ContactAutocompleteWindow>> children_;
};

class ContactAutocompleteWindow {
public:
    std::shared_ptr<ContactAutocompleteStore> store;
    int maximumDisplayedRows = 0;
    std::weak_ptr<ContactAutocompleteFetchDelegate> autocompleteDelegate;

    std::shared_ptr<ChildWindowHost> parentWindow() const { return parent_.lock(); }
    bool isVisible() const { return visible_; }
    void orderFront() { visible_ = true; }
    void orderOut() { visible_ = false; }

private:
    friend class ChildWindowHost;
    std::weak_ptr<ChildWindowHost> parent_;
    bool visible_ = false;
};

inline void ChildWindowHost::addChildWindow(const std::shared_ptr<ContactAutocompleteWindow>& child) {
    if (!child || std::find(children_.begin(), children_.end(), child) != children_.end()) return;
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

inline void ChildWindowHost::removeChildWindow(const std::shared_ptr<ContactAutocompleteWindow>& child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    children_.erase(it);
    child->parent_.reset();
}

}  // namespace outside::contacts
