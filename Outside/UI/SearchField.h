// The toolkit's search field: a one-line text control for search text, drawn with a bezel of its
// own and a button that clears it. Its string value is what it shows; setting it from the
// program replaces the contents and tells nobody, while what the person types is taken by the
// field (`textDidChange`, called by the renderer that draws it, or by the inspector acting as
// the person) and reported to its delegate as the control's text-did-change notification, the
// field being the notification's object.
//
// The delegate is not kept alive by the field: whoever gave it keeps it.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/UI/View.h"

namespace outside::ui {

// A control's report to its delegate: its name and the control it concerns (none when a sender
// is not a view the delegate can see).
struct ControlNotification {
    std::string name;
    std::shared_ptr<View> object;
};

inline constexpr std::string_view kControlTextDidChangeNotification = "ControlTextDidChangeNotification";

// What a text control tells the object that manages it.
class ControlTextEditingDelegate {
public:
    virtual ~ControlTextEditingDelegate() = default;
    // The control's text changed as the person edited it (every change, not only at the end).
    virtual void controlTextDidChange(const ControlNotification& notification) = 0;
};

class SearchField : public View, public std::enable_shared_from_this<SearchField> {
public:
    // The bezels a field is drawn with; their values are the toolkit's own.
    enum class BezelStyle : int { square = 0, rounded = 1 };

    // A field showing `stringValue`, square, with no delegate.
    static std::shared_ptr<SearchField> searchFieldWithString(std::string stringValue);

    const std::string& stringValue() const { return stringValue_; }
    // Replaces the contents as the program does: no notification; whoever draws the field is
    // told to show the new text.
    void setStringValue(std::string value);

    BezelStyle bezelStyle() const { return bezelStyle_; }
    void setBezelStyle(BezelStyle style);

    std::shared_ptr<ControlTextEditingDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ControlTextEditingDelegate>& delegate) { delegate_ = delegate; }

    // The person changed the text to `text`: the field takes it and, when it differs from what
    // it had, tells its delegate.
    void textDidChange(std::string text);

    // Told whenever the field's look or contents change from the program (the renderer draws
    // again); one handler at a time, none to stop.
    void setDisplayHandler(std::function<void()> handler) { displayHandler_ = std::move(handler); }

    // Its intrinsic height: a one-line field at the desktop's control size.
    static constexpr double intrinsicHeight = 22;

private:
    SearchField() = default;
    void displayChanged() const {
        if (displayHandler_) displayHandler_();
    }

    std::string stringValue_;
    BezelStyle bezelStyle_ = BezelStyle::square;
    std::weak_ptr<ControlTextEditingDelegate> delegate_;
    std::function<void()> displayHandler_;
};

}  // namespace outside::ui
