// The browser host's offer to save a password: when a form with a password field is
// submitted with a password that the saved-account store does not hold for the frame's site
// and user name (a new account, or a changed password), the save-password dialog opens in a
// window of the host ("save-password") with the typed user name proposed; for a form without
// a user name, the best user name suggestion for the site (its relay address, else the user
// name last saved with a password there), once it is known. Saving there
// updates the one saved account of that user on the frame's host with a change request, or
// saves a new account for the frame's own site; declining saves nothing.
//
// The site is always the frame's own (scheme, host and port of the document that held the
// form), never the main page's when the form is in a frame. Pages that are not served over
// http or https offer nothing. A password AutoFill generated for the page is offered as one:
// the dialog then asks for the user name of the generated password. Only one dialog is open at a time: a later submission replaces
// an open one, which then saves nothing.
//
// Main queue only (the thread that runs the main queue and the windows).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Hosts/Browser/BrowserPanelWindows.h"
#include "Outside/UI/Scene.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"

class KRTSavedAccountStore;
namespace outside {
class URL;
}
class VXAutoFillUsernameConfirmationDialog;
class XJSuggestedUserProvider;

namespace lumora::browser {

class BrowserPasswordSaver : public KRTAutoFillFocusObserver, public std::enable_shared_from_this<BrowserPasswordSaver> {
public:
    static constexpr const char* kSceneID = "save-password";

    static std::shared_ptr<BrowserPasswordSaver> make(std::shared_ptr<KRTSavedAccountStore> store);
    ~BrowserPasswordSaver() override;

    // The window group that shows the open dialog (nothing while none is open).
    outside::ui::Scene scene();
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows);

    // The open dialog; null when none is open.
    std::shared_ptr<VXAutoFillUsernameConfirmationDialog> dialog() const { return dialog_; }
    // Offers to save `password` typed into a form of the page at `frameURL` with `user` (empty
    // when the form has no user name); false when there is nothing to offer.
    bool offer(const std::string& frameURL, const std::string& user, const std::string& password);
    // A password AutoFill made and filled into a page of `origin` ("https://example.com"):
    // submitting it there offers the dialog for a generated password.
    void noteGeneratedPassword(const std::string& origin, const std::string& password);

    // Lines for the person (user names, sites and outcomes; never a password).
    std::function<void(const std::string&)> onReport;
    // After each dialog was shown, and after each one ended (whether a password was saved).
    std::function<void()> onShown;
    std::function<void(bool saved)> onFinished;

    // KRTAutoFillFocusObserver
    void formSubmitted(const KRTFormMetadata& form, const FrameInfo& frame) override;
    void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}

private:
    explicit BrowserPasswordSaver(std::shared_ptr<KRTSavedAccountStore> store);
    void finished(const std::shared_ptr<VXAutoFillUsernameConfirmationDialog>& dialog, bool saved, const std::optional<std::string>& user,
                  const std::string& site);
    void report(const std::string& line) const;
    // Opens the dialog of the offer numbered `asked`, unless a later one was made since.
    void show(const outside::URL& url, const std::string& user, const std::string& password, bool isGenerated, bool updating, std::uint64_t asked);

    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<XJSuggestedUserProvider> suggestedUsers_;
    std::shared_ptr<VXAutoFillUsernameConfirmationDialog> dialog_;
    // The last generated password filled, by origin.
    std::map<std::string, std::string> generated_;
    // The number of offers made; the dialog of an older one is not opened.
    std::uint64_t offers_ = 0;
    BrowserPanelWindows panels_;
};

}  // namespace lumora::browser
