// The road from the saved-account store to a page's sign-in form: the sign-in forms of every
// frame of a web view, the saved accounts of a frame's site (the store's own matching: exact
// host, registrable domain, associated domains), and the fill of one chosen account's user
// name and password into that frame through the AutoFill page scripts.
//
// A fill reaches the page only when every check holds at the moment it starts: the frame
// still shows the document the form was found in (its mark in the AutoFill world), that
// document's origin is one of the account's sites (scheme, host and port), the frame and each
// field to fill are shown on the page, and the account has a password. The values travel as
// data into the AutoFill world; the page's own scripts see them only as they are typed.
//
// Main queue only (as the web views it drives).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"

class KRTSavedAccountStore;
class KRTAutoFillAssociatedDomainsManager;

class KRTAutoFillSavedAccountFiller {
public:
    using WebViewPtr = KRTAutoFillJavaScriptInjectionController::WebViewPtr;
    using FrameInfo = outside::webengine::FrameInfo;

    // `associatedDomains` may be null (no groups of domains).
    KRTAutoFillSavedAccountFiller(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller,
                                  std::shared_ptr<KRTSavedAccountStore> store,
                                  std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomains);

    // A form with a password field, as found in one document of a frame.
    struct SignInForm {
        FrameInfo frame;
        KRTFormMetadata form;
        std::string documentMark;
    };
    // Every frame's sign-in forms, main frame first. A frame whose document changed while its
    // forms were read is left out.
    void signInForms(const WebViewPtr& webView, std::function<void(std::vector<SignInForm>)> completion);

    // The saved accounts with a password for the frame's site, exact matches first, each list
    // by last use; never-save markers, and the accounts of the frame's own host on another
    // scheme or port (another service), are left out.
    std::vector<KRTSavedAccountMatch> matchesForFrame(const FrameInfo& frame) const;

    // The account's site whose origin is the frame document's ("https://example.com",
    // "http://127.0.0.1:8080"); none when no site of the account has it.
    static std::optional<std::string> credentialOriginForFrame(const KRTSavedAccount& account, const FrameInfo& frame);
    // The origin of the frame's document, written as credentialOriginForFrame writes one; none
    // for a document without a web origin (an opaque one, no host).
    static std::optional<std::string> originOfFrame(const FrameInfo& frame);

    // Fills the account's user name (when the form has a user name field) and password into
    // the form. Errors of KRTAutoFillJavaScriptInjectionControllerErrorDomain: CrossOriginFrame
    // (no site of the account has the frame's origin), FrameChanged (the frame shows another
    // document now, or is gone), ControlNotShown (the frame or a field is hidden or off the
    // page), NoResult (the account has no password).
    // `confirmedOrigin`: the person confirmed the account for this frame's site (asked in the
    // account picker); the frame's document must then have that origin (originOfFrame), at the
    // start and when the values go in, instead of one of the account's sites.
    void fill(const WebViewPtr& webView, const SignInForm& target, const KRTSavedAccountPtr& account,
              std::function<void(outside::Result<KRTAutoFillFillResult>)> completion,
              const std::optional<std::string>& confirmedOrigin = std::nullopt);

private:
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller_;
    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomains_;
};
