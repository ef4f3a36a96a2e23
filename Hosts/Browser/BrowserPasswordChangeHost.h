// The page side of a password change, shared by the hosts that run one: the change
// controller's delegate over one web view. It serves page-level AutoFill over the AutoFill
// page scripts: the account's user name and current password, a new password made to the
// field's rules by the password generator, and the one-time code the site sends, as the code
// provider offers it. Values go only to shown fields of documents of the account's sites.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillRecords.h"

class KRTAutoFillJavaScriptInjectionController;
class XJAppAutoFillOneTimeCodeProvider;

namespace lumora::browser {

// The code provider of a change: text messages of the code inbox, mail, the saved accounts'
// code generators.
std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> makeChangeOneTimeCodeProvider();

class PasswordChangeHost : public KRTAutomaticPasswordChangeControllerDelegate,
                           public KRTAutomaticPasswordChangeControllerStatusObserver,
                           public std::enable_shared_from_this<PasswordChangeHost> {
public:
    PasswordChangeHost(std::weak_ptr<outside::webengine::WebView> view, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                       KRTSavedAccountPtr account, std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider);

    std::shared_ptr<KRTAutomaticPasswordChangeController> controller;
    // Where the phases and the one result go when the host is the controller's status
    // observer; `finished` runs once, after the result is told.
    void setReports(std::shared_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> reports, std::function<void()> finished);
    // Told when the site asks for a one-time code.
    std::function<void()> onOneTimeCodeField;

    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> oneTimeCodeProviderForAutomaticPasswordChangeController(KRTAutomaticPasswordChangeController&) override;
    void automaticPasswordChangeControllerDidDetectOneTimeCodeField(KRTAutomaticPasswordChangeController&) override;
    std::int64_t userAgentForAutomaticPasswordChangeController(KRTAutomaticPasswordChangeController&) override { return 1; }
    void automaticPasswordChangeControllerLoadURL(KRTAutomaticPasswordChangeController&, const outside::URL& url) override;
    void automaticPasswordChangeControllerPerformPageLevelAutoFill(KRTAutomaticPasswordChangeController& controller,
                                                                   const KRTAutoFillAccountInfo& accountInfo,
                                                                   const std::optional<std::string>& generatedPassword,
                                                                   std::function<void(KRTAutoFillValuesResult)> completion) override;
    void automaticPasswordChangeControllerFirstVisibleFormMatchingPredicate(KRTAutomaticPasswordChangeController&,
                                                                           std::function<bool(const KRTFormMetadata&)> predicate,
                                                                           std::function<void(KRTFormMetadataPtr)> completion) override;

    void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string& savedAccountUniqueID) override;
    void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string& savedAccountUniqueID, std::int64_t phase) override;
    void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) override;

private:
    // A form of one frame's document, as AutoFill read it.
    struct PageForm {
        outside::webengine::FrameInfo frame;
        KRTFormMetadata form;
    };
    // The visible forms of the page's frames of the account's sites, in reading order.
    void pageForms(std::function<void(std::vector<PageForm>)> completion);
    void fill(const PageForm& target, outside::Value::Dictionary values, std::function<void(bool)> completion);

    std::weak_ptr<outside::webengine::WebView> view_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill_;
    KRTSavedAccountPtr account_;
    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider_;
    std::shared_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> reports_;
    std::function<void()> finished_;
    KRTPasswordGenerationManager generator_;
};

}  // namespace lumora::browser
