// The small form under the credential picker pane's header when an app or a site asks to
// create a new account with a passkey: the account holder's name (when the request wants
// one), one contact identifier (an e-mail address, a relay address or a phone number, with a
// switch to the other kind when the request takes both) and the provider that will keep the
// passkey. Every choice goes at once into the login choice's registration user state; after a
// change of the contact or of the provider the pane applies its main button again, since the
// button follows that state. Values none of the suggestions offer are typed into the user
// input alert. The form never confirms or cancels the request.
//
// The view value holds the login choice and the pane; its view state (the selections, the
// contact row shown, whether a relay address is on offer, the alert) lives in a
// VXPasskeyAccountRegistrationFormModel kept by the form's place in the pane.
//
// Main queue only; the relay-address question may answer on any thread and is brought back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Lockwell/BrowserPanels/UserInputAlert.h"
#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/UI/UI.h"

class VXCredentialPickerViewController;

// One option of the name, e-mail or phone menu.
template <class T>
struct VXPasskeyRegistrationPickerSelection {
    enum class Case : std::uint8_t { suggestion, custom, other, maskmail, switchContactIdentifier };
    Case kind = Case::other;
    std::optional<T> value;  // suggestion and custom only

    static VXPasskeyRegistrationPickerSelection suggestion(T v) { return {Case::suggestion, std::move(v)}; }
    static VXPasskeyRegistrationPickerSelection custom(T v) { return {Case::custom, std::move(v)}; }
    static VXPasskeyRegistrationPickerSelection other() { return {Case::other, std::nullopt}; }
    static VXPasskeyRegistrationPickerSelection maskmail() { return {Case::maskmail, std::nullopt}; }
    static VXPasskeyRegistrationPickerSelection switchContactIdentifier() { return {Case::switchContactIdentifier, std::nullopt}; }

    // The value of a suggestion or a custom value; nothing for the other cases.
    const T* held() const { return (kind == Case::suggestion || kind == Case::custom) && value ? &*value : nullptr; }

    friend bool operator==(const VXPasskeyRegistrationPickerSelection& a, const VXPasskeyRegistrationPickerSelection& b) {
        if (a.kind != b.kind) return false;
        return a.held() && b.held() ? *a.held() == *b.held() : true;
    }
};

template <class T>
struct std::hash<VXPasskeyRegistrationPickerSelection<T>> {
    std::size_t operator()(const VXPasskeyRegistrationPickerSelection<T>& s) const noexcept {
        std::size_t h = static_cast<std::size_t>(s.kind);
        if (const T* v = s.held()) h = h * 31 + std::hash<T>()(*v);
        return h;
    }
};

class VXPasskeyAccountRegistrationFormModel : public std::enable_shared_from_this<VXPasskeyAccountRegistrationFormModel> {
public:
    using ContactIdentifierRequest = JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest;
    using NameSelection = VXPasskeyRegistrationPickerSelection<JWXPersonNameComponents>;
    using EmailSelection = VXPasskeyRegistrationPickerSelection<std::string>;
    using PhoneSelection = VXPasskeyRegistrationPickerSelection<JWXPhoneNumber>;

    // The view state at the form's creation, read from the login choice's user state.
    VXPasskeyAccountRegistrationFormModel(std::shared_ptr<JWXPasskeyAccountRegistrationLoginChoice> loginChoice,
                                          std::weak_ptr<VXCredentialPickerViewController> pane);

    const std::shared_ptr<JWXPasskeyAccountRegistrationLoginChoice>& loginChoice() const { return loginChoice_; }
    JWXPasskeyAccountRegistrationUserState& userState() const { return *loginChoice_->userState(); }
    // The request's options; empty ones when the choice has none.
    const JWXPublicKeyAccountRegistrationOptions& options() const;

    const std::optional<NameSelection>& selectedName() const { return selectedName_; }
    const std::optional<EmailSelection>& selectedEmailAddress() const { return selectedEmailAddress_; }
    const std::optional<PhoneSelection>& selectedPhoneNumber() const { return selectedPhoneNumber_; }
    const HZCredentialProvider& selectedCredentialProvider() const { return selectedCredentialProvider_; }
    const std::optional<ContactIdentifierRequest>& presentedContactIdentifier() const { return presentedContactIdentifier_; }
    bool canUseMaskmail() const { return canUseMaskmail_; }
    bool userInputAlertIsPresented() const { return userInputAlertIsPresented_; }
    const std::optional<UserInputAlert::Context>& userInputAlertContext() const { return userInputAlertContext_; }

    // Changes of the selections, as the menus make them; each runs its handler when the value
    // differs (the handlers write the user state and may change other selections).
    void setSelectedName(std::optional<NameSelection> selection);
    void setSelectedEmailAddress(std::optional<EmailSelection> selection);
    void setSelectedPhoneNumber(std::optional<PhoneSelection> selection);
    void setSelectedCredentialProvider(HZCredentialProvider provider);
    void setUserInputAlertIsPresented(bool presented);
    // What the user input alert handed back.
    void submitUserInput(const UserInputAlert::Result& result);
    // Asks the user state whether a relay address may be made; the answer lands on the main
    // queue unless the model, or `stillWanted`, says the form has gone by then. Only a model
    // owned by a shared pointer takes the answer.
    void loadCanUseMaskmail(std::function<bool()> stillWanted);
    void setCanUseMaskmail(bool value);

    // The providers the user state offers, as the provider menu lists them.
    const std::vector<HZCredentialProvider>& credentialProviders() const;
    // Whether the provider row shows: not for the password manager as the only provider.
    bool showsCredentialProviderRow() const;
    // The e-mail selection of `s`: the relay option for the relay title, a suggestion when the
    // list holds it, else a custom value.
    static EmailSelection emailSelection(const std::string& s, const std::vector<std::string>& suggestions);

    // The current value texts and whether each shows a value (primary) or asks for one (red).
    struct CurrentValue {
        std::optional<std::string> text;
        bool isPrimary = false;
        friend bool operator==(const CurrentValue&, const CurrentValue&) = default;
    };
    CurrentValue nameValue() const;
    CurrentValue emailValue() const;
    CurrentValue phoneValue() const;

    // Bumped on every change of the view state; the form observes it.
    outside::Observable<std::uint64_t> revision{0};

private:
    void onNameChange(const std::optional<NameSelection>& previous);
    void onEmailChange(const std::optional<EmailSelection>& previous);
    void onPhoneChange(const std::optional<PhoneSelection>& previous);
    void refreshMainButton();
    void changed();

    std::shared_ptr<JWXPasskeyAccountRegistrationLoginChoice> loginChoice_;
    std::weak_ptr<VXCredentialPickerViewController> pane_;
    std::optional<NameSelection> selectedName_;
    std::optional<EmailSelection> selectedEmailAddress_;
    std::optional<PhoneSelection> selectedPhoneNumber_;
    HZCredentialProvider selectedCredentialProvider_ = HZCredentialProvider::tallykeepApp();
    std::optional<ContactIdentifierRequest> presentedContactIdentifier_;
    bool canUseMaskmail_ = false;
    bool userInputAlertIsPresented_ = false;
    std::optional<UserInputAlert::Context> userInputAlertContext_;
};

struct VXPasskeyAccountRegistrationContentView {
    std::shared_ptr<JWXPasskeyAccountRegistrationLoginChoice> loginChoice;
    // The hosting pane, held weakly: the pane owns the form.
    std::weak_ptr<VXCredentialPickerViewController> credentialPickerViewController;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
