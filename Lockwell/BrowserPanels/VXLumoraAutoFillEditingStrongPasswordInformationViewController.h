// The browser's one-time note while the person edits a strong password AutoFill suggested:
// "Changing Your Password", saying that changes to the website's password are saved
// automatically. The content is the strong-password panel over a configuration made once, at
// creation, from the website's title (else the high-level domain of the form's host). Any
// action of the panel closes the note: it is recorded as shown in the password manager's
// defaults, so it never shows again, and the delegate is told.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Lockwell/BrowserPanels/VXLumoraAutoFillStrongPasswordView.h"
#include "Lockwell/BrowserPanels/VXPanelView.h"
#include "Outside/Base/URL.h"

class VXLumoraAutoFillEditingStrongPasswordInformationViewController;

class VXLumoraAutoFillEditingStrongPasswordInformationViewControllerDelegate {
public:
    virtual ~VXLumoraAutoFillEditingStrongPasswordInformationViewControllerDelegate() = default;
    virtual void editingStrongPasswordInformationViewShouldClose(VXLumoraAutoFillEditingStrongPasswordInformationViewController& controller) = 0;
};

class VXLumoraAutoFillEditingStrongPasswordInformationViewController : public VXPanelViewController {
public:
    static constexpr const char* hasShownDefaultsKey = "hasShownLumoraAutoFillEditingStrongPasswordView";

    // False without the password manager app; else whether the note was never closed.
    static bool shouldShowView();
    // The body text for a website title and form address.
    static std::string bodyText(const std::string& websiteTitle, const outside::URL& formURL);

    // The note's configuration, made once from the website's title and the form's address:
    // "Changing Your Password", the body text, no providers or buttons, in the completion
    // list, with a close button, under the symbol "pencil".
    class ConfigurationProvider final : public VXLumoraAutoFillStrongPasswordViewConfigurationProvider {
    public:
        ConfigurationProvider(const std::string& websiteTitle, const outside::URL& formURL);
    };

    VXLumoraAutoFillEditingStrongPasswordInformationViewController(std::string websiteTitle, outside::URL formURL);

    // The intrinsic size of the view's content while the note may show; zero otherwise.
    outside::ui::LayoutSize contentSize();

    std::weak_ptr<VXLumoraAutoFillEditingStrongPasswordInformationViewControllerDelegate> delegate;
    // Changing these later leaves the shown text as it was made.
    std::string websiteTitle;
    outside::URL formURL;
    const std::shared_ptr<ConfigurationProvider>& configurationProvider() const { return configurationProvider_; }

    // What every action of the panel does.
    void close();

protected:
    void loadView() override;

private:
    std::shared_ptr<ConfigurationProvider> configurationProvider_;
};
