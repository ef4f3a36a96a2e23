// The model of the add-account sheet: what the user types for a new password (title, user
// name, password, website, notes, group), the title and website a save would really store,
// user name suggestions, whether saving needs a question first, and the save itself through
// the account store. When the store reports an account for the same site and user, the model
// offers to update that account's password instead.
//
// The model tells its completion true after each account it saved and each existing one it
// updated; it never tells false: cancelling the sheet is the presenter's business, and the
// view that the presenter shows tells the completion false itself as it closes.
//
// Queue contract: main queue only. Every published value is an outside::Observable written
// there; store completions and suggestion answers are brought back there before they touch
// the model. The password is never logged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/AddAccount/VXInvalidAccountAlert.h"
#include "Lockwell/AddAccount/VXNewAccountConfirmationDialogViewModifier.h"
#include "Lockwell/Model/VXSaveAccountRequest.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXAccountStore;
struct VXGeneratedPassword;
class KRTSavedAccountChangeRequest;
class XJSuggestedUserProvider;
class VXAddAccountModel : public std::enable_shared_from_this<VXAddAccountModel> {
public:
    struct Configuration {
        // A website typed or known (host or URL), or an app URL string.
        std::string suggestedDomain;
        // Prefilled password (a generated one, say); may be empty.
        std::string password;
        std::optional<KRTSavedAccount::GroupID> groupID;
        std::optional<std::string> bundleIDForFallbackIcon;
        friend bool operator==(const Configuration&, const Configuration&) = default;

        // What saving a generated password prefills: its record's password and site, or for an
        // app its app URL and the bundle identifier whose icon stands in for a site icon; no group.
        static Configuration fromGeneratedPassword(const VXGeneratedPassword& generatedPassword);
    };

    enum class SaveOutcome { saved, notSaved };

    struct CustomTitleAndWebsite {
        std::string customTitle;
        std::string website;
        friend bool operator==(const CustomTitleAndWebsite&, const CustomTitleAndWebsite&) = default;
    };

    // Where the model saves and where it asks for suggestions. Each null member is resolved at
    // use: the dependency store's account store, and a suggestion provider over the account
    // store's saved-account store.
    struct Services {
        std::shared_ptr<VXAccountStore> accountStore;
        std::shared_ptr<XJSuggestedUserProvider> suggestedUserProvider;
    };

    static std::shared_ptr<VXAddAccountModel> make(Configuration configuration, std::function<void(bool saved)> completion,
                                                   Services services = {});
    ~VXAddAccountModel();
    VXAddAccountModel(const VXAddAccountModel&) = delete;
    VXAddAccountModel& operator=(const VXAddAccountModel&) = delete;

    const Configuration& configuration() const { return configuration_; }
    // Told true after a save or an update; the sheet's Cancel tells it false.
    const std::function<void(bool saved)> completion;

    // Inputs and state the sheet reads and binds.
    outside::Observable<std::optional<KRTSavedAccount::GroupID>> groupID;
    outside::Observable<std::string> usernameInput;
    // Stores the user name (telling observers when it changed) and looks the suggestions up
    // again, also when it did not change: what the store holds may have moved on.
    void setUsernameInput(std::string value);
    outside::Observable<std::string> passwordInput;
    outside::Observable<std::string> websiteInput;
    outside::Observable<std::string> notesInput;
    outside::Observable<std::string> titleInput;
    outside::Observable<std::optional<VXInvalidAccountAlertConfiguration>> canSaveUserAlertConfiguration;
    outside::Observable<std::optional<VXNewAccountConfirmationDialogViewModifier::Configuration>>
        newAccountConfirmationDialogConfiguration;
    outside::Observable<std::vector<std::string>> userNameSuggestions;
    // True from the moment a save or update is submitted; false again only when a save fails.
    outside::Observable<bool> accountWasSubmitted{false};
    outside::Observable<bool> didFocusPasswordField{false};
    outside::Observable<bool> canUseMaskmail{false};
    outside::Observable<bool> isMaskmailSheetPresented{false};
    outside::Observable<std::optional<std::string>> existingMaskmail;
    outside::Observable<bool> showMaskmailWebsiteRequiredAlert{false};
    outside::Observable<std::optional<std::string>> bundleIDForFallbackIcon;
    // The effective pair, written by the view half a second after the website last changed.
    outside::Observable<CustomTitleAndWebsite> debouncedEffectiveCustomTitleAndWebsite;

    // The custom title and website a save would store now.
    CustomTitleAndWebsite effectiveCustomTitleAndWebsite() const;
    // The title field's placeholder: the app's name, the site's known name or its host.
    std::optional<std::string> suggestedTitle() const;
    // Whether a dismissal would lose something the user typed (a prefilled password does not count).
    bool hasEnteredData() const;

    static bool titleLooksLikeWebsite(const std::string& title, const std::string& website);
    static std::optional<std::string> host(std::string_view forUserTypedSite);

    // Saves the typed account. With `confirmingIfNeeded`, a missing website or user name asks
    // first (notSaved, with the dialog configuration set). The completion runs on the main queue.
    void save(bool confirmingIfNeeded, std::function<void(SaveOutcome)> completion);
    // The confirmed update of an existing account: its password (and its notes when it had none).
    void updateExistingAccount(const KRTSavedAccountPtr& account);
    // Fills the user name with a new relay e-mail address for the site, or clears it; the relay
    // service asks the person over `hostWindow` (a window identifier as the window system
    // knows it).
    void createMaskmailAddress(std::optional<std::string> hostWindow, std::function<void()> completion = {});

    VXSaveAccountRequest makeSaveAccountRequest() const;
    std::shared_ptr<KRTSavedAccountChangeRequest> makeChangeRequest(const KRTSavedAccountPtr& account) const;

private:
    VXAddAccountModel(Configuration configuration, std::function<void(bool)> completion, Services services);
    std::shared_ptr<VXAccountStore> accountStore() const;
    void refreshUserNameSuggestions();
    void performSave(std::function<void(bool saved)> completion);

    const Configuration configuration_;
    Services services_;
    outside::Subscription usernameSubscription_;
};
