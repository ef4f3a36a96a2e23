// The result window of the contacts autocompletion: shows a store's suggestions under a field,
// attached as a child of the field's window (a ChildWindowHost). It records its state: the
// parent it is attached to, whether it is on screen, its store and row limit, its delegate
// (held weakly), the suggestions it lists with each row's presentation code, the selected
// row, and its frame (screen points, the vertical axis pointing up). The field's view presents
// it as a child window of the field's window at that frame while it is attached and on screen;
// that view reports the rows shown and chosen, which the window tells its delegate.
//
// Queue contract: the main queue.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/Contacts/ContactAutocompleteStore.h"

namespace outside::contacts {

class ContactAutocompleteWindow;

// What the result window tells about its rows.
class ContactAutocompleteWindowDelegate {
public:
    virtual ~ContactAutocompleteWindowDelegate() = default;
    // The row is about to be shown.
    virtual void willDisplayResult(ContactAutocompleteWindow& window, std::size_t row) = 0;
    // A result was chosen: its row clicked, or the selected one taken with Return.
    virtual void didChooseResult(ContactAutocompleteWindow& window, const ContactAutocompleteResult& result) = 0;
};

// A window that holds child windows, such as the window of the field the results belong to.
class ChildWindowHost : public std::enable_shared_from_this<ChildWindowHost> {
public:
    virtual ~ChildWindowHost() = default;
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
    std::weak_ptr<ContactAutocompleteWindowDelegate> delegate;

    struct Frame {
        double x = 0, y = 0, width = 280, height = 120;
        bool operator==(const Frame&) const = default;
    };
    Frame frame;

    // The listed suggestions; a new list selects its first row and resets the presentations.
    // Its rows are shown anew, so each counts a new list.
    void setResults(std::vector<ContactAutocompleteResult> results) {
        results_ = std::move(results);
        ++listGeneration_;
        presentationTypes_.assign(results_.size(), 0);
        selectedRow_ = results_.empty() ? std::nullopt : std::optional<std::size_t>(0);
    }
    const std::vector<ContactAutocompleteResult>& results() const { return results_; }
    std::uint64_t listGeneration() const { return listGeneration_; }
    // How a row is drawn: a code of the autocompletion's presentation types (0 until set).
    void setPresentationType(std::size_t row, int code) {
        if (row < presentationTypes_.size()) presentationTypes_[row] = code;
    }
    int presentationType(std::size_t row) const { return row < presentationTypes_.size() ? presentationTypes_[row] : 0; }
    std::optional<std::size_t> selectedRow() const { return selectedRow_; }
    // Moves the selection by `delta` rows, staying within the list.
    void moveSelection(int delta) {
        if (results_.empty()) return;
        const long row = static_cast<long>(selectedRow_.value_or(0)) + delta;
        selectedRow_ = static_cast<std::size_t>(std::clamp(row, 0L, static_cast<long>(results_.size()) - 1));
    }
    const ContactAutocompleteResult* selectedResult() const {
        return selectedRow_ && *selectedRow_ < results_.size() ? &results_[*selectedRow_] : nullptr;
    }

    // What the view showing the window reports: a row about to be shown, a row clicked, and
    // Return taking the selected row (false when no row is selected). Each goes to the delegate.
    void displayRow(std::size_t row) {
        if (auto target = delegate.lock(); target && row < results_.size()) target->willDisplayResult(*this, row);
    }
    bool chooseRow(std::size_t row) {
        auto target = delegate.lock();
        if (!target || row >= results_.size()) return false;
        const ContactAutocompleteResult chosen = results_[row];
        target->didChooseResult(*this, chosen);
        return true;
    }
    bool chooseSelectedResult() { return selectedRow_ && chooseRow(*selectedRow_); }

    std::shared_ptr<ChildWindowHost> parentWindow() const { return parent_.lock(); }
    bool isVisible() const { return visible_; }
    void orderFront() { visible_ = true; }
    void orderOut() { visible_ = false; }

private:
    friend class ChildWindowHost;
    std::weak_ptr<ChildWindowHost> parent_;
    bool visible_ = false;
    std::vector<ContactAutocompleteResult> results_;
    std::uint64_t listGeneration_ = 0;
    std::vector<int> presentationTypes_;
    std::optional<std::size_t> selectedRow_;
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
