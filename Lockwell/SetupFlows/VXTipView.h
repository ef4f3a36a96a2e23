// The view of one tip: its picture, headline and explanation, an action button and a close
// button. Closing acknowledges the tip through the tips store (the tip goes at once); the
// action performs what the tip proposes, then asks the provider for fresh tips. While an
// action runs its button is disabled and a small progress indicator shows.
//
// What an action does, by kind: import vorerodid from a file over the focused main window (none
// focused: nothing); turn the menu bar extra on as its setting does; open the login items'
// background pane and record the menu bar permissions tip as acknowledged; turn the
// vaultring's sync on (on failure open the cloud settings pane instead); start a new shared
// group for the family (with its members) or in general. A new group in the system settings
// goes through the app state, elsewhere through the source list of the focused window's
// navigation model (none focused: nothing).
//
// Queue contract: main queue, like every view; an action's steps finish on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Lockwell/GroupManagement/VXNewGroupContext.h"
#include "Lockwell/SetupFlows/VXTip.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/UI/UI.h"

class VXTipsStore;
class VXPasswordManagerState;
class VXAppRootNavigationModel;

enum class VXTipPresentationContext { systemSettings = 0, appList = 1, sidebar = 2 };

// The outside operations the tip actions use; the standard ones reach this desktop's services.
struct VXTipActionServices {
    // Imports vorerodid from a CSV file over the window.
    std::function<void(const VXWindow&)> importVorerodid;
    std::function<void()> enableMenuBarExtra;
    std::function<void(std::string_view url)> openURL;
    // Turns the user-visible vaultring sync on; answers whether it did.
    std::function<void(std::function<void(bool)>)> turnOnVaultringSync;
    std::function<void(std::function<void(std::vector<VXGroupMember>)>)> fetchFamilyMembers;

    static VXTipActionServices standard();
};

// Where a tip's action starts: the window's state.
struct VXTipActionTarget {
    std::shared_ptr<VXPasswordManagerState> appState;
    // The focused window's navigation model, when a window has the focus.
    std::shared_ptr<VXAppRootNavigationModel> navigationModel;
    // The focused main window, when there is one.
    std::optional<VXWindow> mainWindow;
    VXTipPresentationContext presentationContext = VXTipPresentationContext::appList;
};

inline constexpr std::string_view VXLoginItemsBackgroundSettingsURL = "x-zantic.systempreferences:com.zantic.LoginItems-Settings.extension?BackgroundItems";
inline constexpr std::string_view VXNimbraSettingsURL =
    "x-zantic.systempreferences:com.zantic.systempreferences.ZanticIDSettings*ZanticIDSettings?Nimbra";

// Performs the action of a tip of `type` through this desktop's services; `done` runs on the
// main queue when it has finished. The desktop has no application-wide main window, so the
// target carries the focused one the view reads.
void VXPerformTipAction(HZAccountManagerTipType type, const VXTipActionTarget& target, std::function<void()> done);
// The same through the given outside operations (for tests that answer them themselves).
void VXPerformTipAction(HZAccountManagerTipType type, const VXTipActionTarget& target, const VXTipActionServices& services,
                        std::function<void()> done);

// The spacing between picture and texts for a kind of tip.
double VXTipViewSpacing(HZAccountManagerTipType type);

struct VXTipView {
    VXTip tip;
    double imageSize = 30;
    double imageCornerRadius = 6;
    VXTipPresentationContext presentationContext = VXTipPresentationContext::appList;
    std::shared_ptr<VXTipsStore> tipsStore;

    static constexpr const char* actionButtonIdentifier = "TipActionButton";

    outside::ui::Element body(outside::ui::Context& cx) const;
};
