// The small dialog the browser shows when AutoFill is about to save a password typed or
// generated on a page but does not know its user name for sure: it shows the password masked,
// asks for the user name (suggesting names as the person types) and then saves the password
// under it in the saved-account store, updating the one account that matches it, or declines.
// Declining a generated password that was stored without a user name removes that password.
//
// Every save ends with VXDidPerformVorerodidVaultringAffectingOperationNotification on the
// default notification centre and one call of the completion handler with (saved, the typed
// user name, the account saved or changed); a save the store refuses (the same user name is
// saved for the host in another account) is reported as no save, without the notification.
// From the first Save until the store answers both buttons are off and a second Save or a
// decline does nothing; the answer ends the dialog once. The dialog's controls are its
// observables; the host shows VXAutoFillUsernameConfirmationDialogView in a window and closes
// it when onDismiss runs.
//
// Main queue only. The store's and the provider's answers hop to the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/UI/UI.h"

class KRTAnalyticsLogger;
class KRTSavedAccountStore;
class XJSuggestedUserProvider;

// Posted with no object and no details after the dialog saved or changed an account.
extern const char* const VXDidPerformVorerodidVaultringAffectingOperationNotification;

class VXAutoFillUsernameConfirmationDialog : public std::enable_shared_from_this<VXAutoFillUsernameConfirmationDialog> {
public:
    // (whether a password was saved, the typed user name, the saved account concerned).
    using CompletionHandler = std::function<void(bool, std::optional<std::string>, KRTSavedAccountPtr)>;

    // What the dialog works through; the process's shared ones when left empty.
    struct Services {
        std::shared_ptr<KRTSavedAccountStore> store;
        std::shared_ptr<XJSuggestedUserProvider> suggestedUsers;
        std::shared_ptr<KRTAnalyticsLogger> analytics;
    };

    // One suggestion of the user name field: the text it puts in the field and its title.
    struct SuggestionItem {
        std::string representedObject;
        std::string title;
        friend bool operator==(const SuggestionItem&, const SuggestionItem&) = default;
    };
    // The suggestions of one answer, in sections.
    using SuggestionResponse = std::vector<std::vector<SuggestionItem>>;
    enum class Field : std::uint8_t { username, password };

    // Null, after calling the handler with (no, none, none), when the dialog cannot be made: a
    // missing handler (then nothing is called), or a URL without a host to save for.
    static std::shared_ptr<VXAutoFillUsernameConfirmationDialog> initWithURL(
        const outside::URL& url, const std::optional<std::string>& usernameSuggestion, const std::string& password,
        bool isGeneratedPassword, bool shouldAllowSavingWithEmptyUserName, CompletionHandler alertPresentationCompletionHandler,
        Services services = {});
    static std::shared_ptr<VXAutoFillUsernameConfirmationDialog> initWithURL(
        const outside::URL& url, const std::optional<std::string>& usernameSuggestion, const std::string& password,
        bool isGeneratedPassword, CompletionHandler alertPresentationCompletionHandler, Services services = {});

    static std::string titleTextForSavingNewPassword();
    // A bullet for each of the first 36 characters: none of the password shows.
    static std::string _obfuscatedDisplayPasswordForPassword(const std::string& password);
    // The window's style bits as the dialog wants them: not resizable (8 off), 0x200000000 on.
    static std::uint64_t styleMaskForAppearingWindow(std::uint64_t styleMask);

    bool isGeneratedPassword() const { return isGeneratedPassword_; }
    bool shouldAllowSavingWithEmptyUserName() const { return shouldAllowSavingWithEmptyUserName_; }
    const outside::URL& url() const { return url_; }
    const std::optional<std::string>& usernameSugggestion() const { return usernameSuggestion_; }
    const std::string& password() const { return password_; }

    // Fills the controls; the dialog is made loaded, so only a second load comes here (and
    // changes nothing).
    void viewDidLoad();
    void viewWillAppear(std::uint64_t& windowStyleMask) const { windowStyleMask = styleMaskForAppearingWindow(windowStyleMask); }

    // The controls.
    outside::Observable<std::string> mainLabel;
    outside::Observable<std::string> smallLabel;
    outside::Observable<std::string> usernameText;
    outside::Observable<std::string> passwordPlaceholder;
    outside::Observable<std::string> notNowButtonTitle;
    // Escape, unless a generated password's dialog cleared it.
    outside::Observable<std::string> notNowKeyEquivalent;
    outside::Observable<bool> savePasswordButtonEnabled{true};
    // Off while a save is out: its answer ends the dialog.
    outside::Observable<bool> notNowButtonEnabled{true};
    // The suggestions the field shows now (the last answer's first section).
    outside::Observable<std::vector<SuggestionItem>> suggestions;

    // The buttons.
    void savePassword();
    void doNotSave();
    // The field's delegate.
    void controlTextDidChange(const std::string& text);
    void textFieldProvideUpdatedSuggestions(Field field, std::function<void(SuggestionResponse)> responseHandler);
    void textFieldDidSelectSuggestionItem(const SuggestionItem& item);

    // Runs when the dialog dismisses itself; the host closes its window.
    std::function<void()> onDismiss;

    outside::ui::Element body(outside::ui::Context& cx);

private:
    VXAutoFillUsernameConfirmationDialog(outside::URL url, std::optional<std::string> usernameSuggestion, std::string password,
                                         bool isGeneratedPassword, bool shouldAllowSavingWithEmptyUserName,
                                         CompletionHandler completionHandler, Services services);
    void _finishAndDismissWithTypedUsername(const std::string& typedUsername, KRTSavedAccountPtr modifiedSavedAccount);
    void dismissController();

    bool suppressNextCallForUserNameSuggestions_ = false;
    bool isGeneratedPassword_;
    bool shouldAllowSavingWithEmptyUserName_;
    outside::URL url_;
    std::optional<std::string> usernameSuggestion_;
    std::string password_;
    CompletionHandler completionHandler_;
    Services services_;
    bool loaded_ = false;
    bool finished_ = false;
    // A save is out: a second Save and "Not Now" wait for its answer, which ends the dialog.
    bool saving_ = false;
};

// The dialog's view: its icon, labels, the user name field with its suggestions below, the
// masked password and the two buttons.
struct VXAutoFillUsernameConfirmationDialogView {
    std::shared_ptr<VXAutoFillUsernameConfirmationDialog> dialog;
    outside::ui::Element body(outside::ui::Context& cx) const { return dialog->body(cx); }
};
