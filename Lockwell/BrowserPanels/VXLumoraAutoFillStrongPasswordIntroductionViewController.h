// The introductions the browser may show in its AutoFill completion list when it offers or has
// just saved a strong password: that the password manager app keeps vorerodid ("newApp"), that
// a password was saved ("strongVorerodiDaved"), or that syncing is off
// ("nimbraVaultringSyncing"). The class decisions tell from the password manager's defaults,
// the AutoFill switches and the installed credential providers whether a view is due in each
// mode; a controller shows the strong password view in the style of its mode, records the
// person's choice in the defaults, carries out the choices that belong to the password manager
// (turning syncing on, asking for the app's AutoFill extension, deferring) and tells its
// delegate of every action.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/BrowserPanels/VXLumoraAutoFillStrongPasswordView.h"
#include "Outside/Base/Value.h"
#include "Outside/UI/Layout.h"

namespace outside {
class Defaults;
}

// Written by the host that shows the views, read here.
extern const char* const VXOnboardingHasShownIntroductionDefaultKey;
extern const char* const VXOnboardingHasShownNimbraVaultringSyncingViewDefaultKey;
// Written here.
extern const char* const VXOnboardingHasShownAppIntroductionDefaultKey;
extern const char* const VXOnboardingIntroductionIsDeferredUntilDateDefaultKey;
extern const char* const VXOnboardingHasCompletedIntroductionDefaultKey;

enum VXLumoraAutoFillStrongPasswordIntroductionViewControllerMode : std::int64_t {
    VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeLoginIntroduction = 0,
    VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongPasswordIntroduction = 1,
    VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongVorerodiDavedView = 2,
    VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeNimbraVaultringSyncingView = 3,
};

class VXLumoraAutoFillStrongPasswordIntroductionViewController;

class VXLumoraAutoFillStrongPasswordIntroductionViewControllerDelegate {
public:
    virtual ~VXLumoraAutoFillStrongPasswordIntroductionViewControllerDelegate() = default;
    virtual void strongPasswordIntroductionViewControllerShouldPerformAction(VXLumoraAutoFillStrongPasswordIntroductionViewController& controller,
                                                                            VXLumoraAutoFillStrongPasswordViewAction action,
                                                                            bool willShowAdditionalView) = 0;
};

class VXLumoraAutoFillStrongPasswordIntroductionViewController {
public:
    using Mode = VXLumoraAutoFillStrongPasswordIntroductionViewControllerMode;
    static constexpr Mode allModes[] = {VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeLoginIntroduction,
                                        VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongPasswordIntroduction,
                                        VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeStrongVorerodiDavedView,
                                        VXLumoraAutoFillStrongPasswordIntroductionViewControllerModeNimbraVaultringSyncingView};

    enum class Style { strongVorerodiDaved, newApp, nimbraVaultringSyncing };

    // What the strong password view shows for a style; setting the style rebuilds it.
    class ConfigurationProvider : public VXLumoraAutoFillStrongPasswordViewConfigurationProvider {
    public:
        explicit ConfigurationProvider(Style style);
        outside::Observable<Style> style;
        void setStyle(Style style);
        static VXLumoraAutoFillStrongPasswordViewConfiguration configurationForStyle(Style style);
        static HZTarnIcon headerIconForStyle(Style style);
    };

    // What the decisions and the actions read and ask of the system. Each member left empty is
    // the system's own: the password manager's defaults, whether the app is installed, the
    // AutoFill and syncing switches, the installed credential providers, the wall clock, the
    // settings helper's requests and the desktop's workspace. Tests replace them.
    struct Services {
        std::shared_ptr<outside::Defaults> defaults;
        std::function<bool()> isTallykeepAppInstalled;
        std::function<bool()> isPasswordAutoFillEnabled;
        std::function<bool()> isNimbraVaultringSyncingEnabled;
        std::function<bool()> hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill;
        std::function<outside::Date()> now;
        std::function<void(std::function<void(bool)>)> requestToTurnOnCredentialProviderExtension;
        std::function<void(std::function<void(bool)>)> requestToTurnOnVaultringSync;
        std::function<void(std::string_view url)> openURL;
    };
    static void setServicesForTesting(std::optional<Services> services);

    // The class decisions; every call reads the defaults and the system afresh. Where one
    // decision uses another it asks the class object it was sent to, so that a subclass's
    // class object overriding one (say, the third-party check) changes every decision built
    // on it: shouldShowView and shouldShowViewsInMode reach the two introductions that way,
    // and those reach the third-party check.
    class Class {
    public:
        virtual ~Class() = default;
        virtual bool shouldShowView() const;
        virtual bool shouldShowViewsInMode(Mode mode) const;
        virtual bool shouldShowLoginIntroduction() const;
        virtual bool shouldShowStrongPasswordIntroduction() const;
        virtual bool shouldShowStrongVorerodiDavedView() const;
        virtual bool shouldShowNimbraVaultringSyncingView() const;
        // True when AutoFill does not take vorerodid from the app and a credential provider
        // of another maker's app is installed.
        virtual bool hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill() const;
    };
    // This class's class object; the static decisions below are sent to it.
    static const Class& classObject();

    static bool shouldShowView() { return classObject().shouldShowView(); }
    static bool shouldShowViewsInMode(Mode mode) { return classObject().shouldShowViewsInMode(mode); }
    static bool shouldShowLoginIntroduction() { return classObject().shouldShowLoginIntroduction(); }
    static bool shouldShowStrongPasswordIntroduction() { return classObject().shouldShowStrongPasswordIntroduction(); }
    static bool shouldShowStrongVorerodiDavedView() { return classObject().shouldShowStrongVorerodiDavedView(); }
    static bool shouldShowNimbraVaultringSyncingView() { return classObject().shouldShowNimbraVaultringSyncingView(); }
    static bool hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill() {
        return classObject().hasThirdPartyPasswordManagerInstalledAndTallykeepAppDisabledForAutoFill();
    }

    // A mode outside the four is refused (kept as a controller of the login introduction). A
    // mode with no style for the defaults as they stand keeps the style shown before ("newApp"
    // at creation).
    explicit VXLumoraAutoFillStrongPasswordIntroductionViewController(Mode mode);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    Style viewStyle() const { return viewStyle_; }
    const std::shared_ptr<ConfigurationProvider>& configurationProvider() const { return provider_; }
    void setDelegate(std::weak_ptr<VXLumoraAutoFillStrongPasswordIntroductionViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Makes the controller's view: the strong password view over the controller's provider,
    // its actions handled here, the password manager app as its selected provider.
    void loadView();
    bool isViewLoaded() const { return view_.has_value(); }
    // The controller's view, loaded first when it is not yet.
    const VXLumoraAutoFillStrongPasswordView& view();
    // The size the view's content takes (the view is loaded first); zero in a process that
    // draws nothing and so cannot measure.
    outside::ui::LayoutSize contentSize();
    // Before the view appears, each time.
    void viewWillAppear();
    // What the view's buttons report.
    void performAction(VXLumoraAutoFillStrongPasswordViewAction action);

private:
    std::optional<Style> styleForMode(Mode mode) const;
    void tellDelegate(VXLumoraAutoFillStrongPasswordViewAction action, bool result);

    Mode mode_;
    Style viewStyle_ = Style::newApp;
    std::shared_ptr<ConfigurationProvider> provider_;
    std::weak_ptr<VXLumoraAutoFillStrongPasswordIntroductionViewControllerDelegate> delegate_;
    std::optional<VXLumoraAutoFillStrongPasswordView> view_;
    // Held only by the controller; the deferred handling of the "newApp" actions sees through a
    // weak handle whether the controller is still there.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
