// A window controller whose window comes from an interface file of a bundle: a JSON file
// "<windowNibName>.interface" among the bundle's resources that describes the window's content
// view, its controls (buttons and text views, each with an identifier), the layout constraints
// between them (which can be switched on and off) and the controller's outlets and actions. The
// controller loads the file on first use of its window, connects each outlet (by name) to the
// object the file names, has its buttons send their actions (by name) to the controller, then
// calls awakeFromNib. The window is shown as a sheet over a parent window and ends with a
// return code.
//
// The file:
//   {"window": {"identifier": "...", "width": 480, "height": 420},
//    "views": [{"class": "Button" | "TextView", "identifier": "...", "frame": [x, y, width, height],
//               "title": "...", "action": "agreeButtonClicked:"}, ...],
//    "constraints": [{"identifier": "...", "first": "<view identifier>", "firstAttribute": "trailing",
//                     "second": "<view identifier, or \"\" the content view>", "secondAttribute": "trailing",
//                     "relation": "equal", "constant": -20, "active": true}, ...],
//    "outlets": {"<outlet name>": "<view or constraint identifier>", ...}}
//
// Main queue only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/AttributedString.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Base/Result.h"
#include "Outside/UI/Style.h"
#include "Outside/UI/View.h"

namespace outside::ui {

class SheetWindow;

// A view of an interface file that a controller refers to by its identifier.
struct InterfaceView : View, std::enable_shared_from_this<InterfaceView> {
    std::string identifier;
    // Takes the view out of its superview (and its constraints with it); nothing without one.
    void removeFromSuperview();
};

// A push button: its title, its key equivalent ("\r" Return, "\x1b" Escape, "" none) and the
// action it sends when clicked.
struct ButtonView : InterfaceView {
    std::string title;
    std::string keyEquivalent;
    std::string action;
    std::function<void(ButtonView&)> sendAction;
    // What a click does: the action is sent to the controller.
    void performClick();
    Element content() const override;
};

// A scrolling view of styled text; `fontOfAttributes` reads a run's font from its attributes.
struct TextView : InterfaceView {
    AttributedString textStorage;
    std::optional<Color> textColor;
    bool editable = true;
    std::function<Font(const Value::Dictionary&)> fontOfAttributes;
    Element content() const override;
};

// A constraint of an interface file: it places its views only while it is active.
struct InterfaceLayoutConstraint {
    std::string identifier;
    LayoutConstraint constraint;
    bool active = true;
};

// What an interface file holds once loaded. The content view owns its subviews and the
// constraints between them; the file's table of objects only names them, so a view taken out of
// the window (and the constraints on it) goes when nothing else holds it.
struct InterfaceObjects {
    std::shared_ptr<View> contentView;
    std::string windowIdentifier;
    std::map<std::string, std::weak_ptr<InterfaceView>> views;
    std::map<std::string, std::weak_ptr<InterfaceLayoutConstraint>> constraints;
    std::map<std::string, std::string> outlets;

    // Reads an interface file's JSON text; invalidArgument for one that is not such a file
    // (an unknown class, a constraint or outlet naming no object of the file).
    static Result<InterfaceObjects> fromJSON(const std::string& text);
};

class WindowController : public std::enable_shared_from_this<WindowController> {
public:
    // `bundle`: where the interface file is; none, and the window cannot be loaded.
    explicit WindowController(std::optional<Bundle> bundle) : bundle_(std::move(bundle)) {}
    virtual ~WindowController() = default;

    // The interface file's name, without its extension.
    virtual std::string windowNibName() const = 0;
    const std::optional<Bundle>& bundle() const { return bundle_; }

    // The window's content view, loaded from the interface file on first use (outlets and
    // actions connected, then awakeFromNib); none when the file cannot be read.
    std::shared_ptr<View> window();
    bool isWindowLoaded() const { return objects_.has_value(); }
    // The window's identifier in the file (its accessibility identifier).
    std::string windowIdentifier() const { return objects_ ? objects_->windowIdentifier : std::string(); }

    // Shows the window as a sheet over `parentWindow`; `didEnd` gets the return code the sheet
    // ended with (0 when the person closed it otherwise). False when it cannot be shown.
    bool beginSheet(std::string parentWindow, std::function<void(int)> didEnd);
    // Ends the sheet on its parent window with `returnCode`; nothing when it is not shown.
    void endSheet(int returnCode);
    // The return code the last sheet ended with; none before.
    std::optional<int> lastReturnCode() const { return lastReturnCode_; }

    // Called once the file's objects were made and connected.
    virtual void awakeFromNib() {}

protected:
    // The file connects the outlet `name` to a view or a constraint.
    virtual void setOutlet(const std::string& /*name*/, const std::shared_ptr<InterfaceView>& /*view*/) {}
    virtual void setOutlet(const std::string& /*name*/, const std::shared_ptr<InterfaceLayoutConstraint>& /*constraint*/) {}
    // A button sent `action`.
    virtual void performAction(const std::string& /*action*/, ButtonView& /*sender*/) {}

private:
    std::optional<Bundle> bundle_;
    std::optional<InterfaceObjects> objects_;
    std::shared_ptr<SheetWindow> sheet_;
    std::function<void(int)> didEnd_;
    std::optional<int> endingCode_;
    std::optional<int> lastReturnCode_;
};

}  // namespace outside::ui
