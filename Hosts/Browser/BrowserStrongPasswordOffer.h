// The browser host's strong password offer: focusing the new password field of a sign-up or
// change-password form opens the strong password panel in a window of the host
// ("strong-password") with a password made for that field, following the page's own rules
// (the field's and its confirmation field's `passwordrules`, and the field's maximum length).
// "Continue" fills it into the new password and confirmation fields of that form, in that
// frame only, through the AutoFill page scripts: only while the frame shows the same document
// of the same origin and every field to fill is shown. The password filled is told to the
// password saver, so that submitting it offers the dialog for a generated password.
//
// Main queue only (the thread that runs the main queue and the windows).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hosts/Browser/BrowserPanelWindows.h"
#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Outside/Base/Result.h"
#include "Outside/Marrowin/PasswordRules/PasswordRequirements.h"
#include "Outside/UI/Scene.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"

class KRTPasswordGenerationManager;
class VXLumoraAutoFillStrongPasswordViewConfigurationProvider;

namespace lumora::browser {

class BrowserStrongPasswordOffer : public KRTAutoFillFocusObserver, public std::enable_shared_from_this<BrowserStrongPasswordOffer> {
public:
    using WebViewPtr = KRTAutoFillJavaScriptInjectionController::WebViewPtr;
    static constexpr const char* kSceneID = "strong-password";

    static std::shared_ptr<BrowserStrongPasswordOffer> make(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller,
                                                            std::shared_ptr<KRTPasswordGenerationManager> generator);
    ~BrowserStrongPasswordOffer() override;

    // What the page asks of a password for this field of the form: the rules of the field and
    // of its confirmation field merged (rules that do not parse are left out) and the field's
    // maximum length.
    static outside::marrowin::PasswordRequirements requirementsForField(const KRTFormMetadata& form,
                                                                        const KRTFormControlMetadata& field);
    // "scheme://host[:port]" of the frame's document; none for a frame without a host.
    static std::optional<std::string> originOfFrame(const FrameInfo& frame);

    outside::ui::Scene scene();
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows);
    void attach(const WebViewPtr& webView);

    // The password the open panel offers; none while no panel is open.
    std::optional<std::string> offeredPassword() const;
    // The panel's buttons, as the person presses them.
    void performAction(std::int64_t action);

    // Lines for the person (sites and outcomes; never a password).
    std::function<void(const std::string&)> onReport;
    // After the panel was shown, and after a fill ended; `origin` is where the password went.
    std::function<void()> onShown;
    std::function<void(const outside::Result<KRTAutoFillFillResult>&)> onFilled;
    // A generated password reached the page of `origin`.
    std::function<void(const std::string& origin, const std::string& password)> onPasswordFilled;

    // KRTAutoFillFocusObserver
    void textFieldFocusedWithFrameInfo(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control) override;
    void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}

private:
    BrowserStrongPasswordOffer(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller,
                               std::shared_ptr<KRTPasswordGenerationManager> generator);
    void present(const FrameInfo& frame, const KRTFormMetadata& form, std::string origin, std::string mark, std::string password);
    void fill();
    void close();
    void report(const std::string& line) const;

    struct Open {
        FrameInfo frame;
        KRTFormMetadata form;
        std::string origin;
        std::string documentMark;
        std::string password;
    };

    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller_;
    std::shared_ptr<KRTPasswordGenerationManager> generator_;
    std::shared_ptr<VXLumoraAutoFillStrongPasswordViewConfigurationProvider> panel_;
    HZCredentialProvider selectedProvider_ = HZCredentialProvider::tallykeepApp();
    std::weak_ptr<outside::webengine::WebView> view_;
    BrowserPanelWindows panels_;
    std::optional<Open> open_;
    std::uint64_t focuses_ = 0;
};

}  // namespace lumora::browser
