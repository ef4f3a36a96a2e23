/*
 * Asks for the user name to store with a password from a web page, then writes both to the
 * saved-account store or declines. A factory checks the input, fills in default services and sets
 * the first texts; body then draws from observable fields, and its controls call back into the
 * same object. Saving looks for an account to update before creating one, and the store's answer
 * returns to the main queue to end the dialog. Two flags, saving_ and finished_, keep saving and
 * declining from overlapping, so the host gets one outcome per dialog.
 */
#include "Lockwell/BrowserPanels/VXAutoFillUsernameConfirmationDialog.h"

#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTStringQuery.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/ViewThatFits.h"
#include "Plinthor/Suggestions/XJSuggestedUserProvider.h"

using namespace outside::ui;
using outside::log::Priv;
using outside::marrowin::ProtectionSpace;

// Posted after the store has returned an account for the save, and before the host's completion
// handler runs, so observers hear of the change first.
const char* const VXDidPerformVorerodidVaultringAffectingOperationNotification = "DidPerformVorerodidVaultringAffectingOperation";

namespace {

// The handle is built on first use and shared by all later calls; C++ makes that initialization
// thread-safe, which matters because store callbacks log too.
const outside::log::Handle& usernameDialogLog() {
    static const outside::log::Handle handle("com.zantic.Lockwell", "AutoFill");
    return handle;
}

// The user name as saved: without the spaces and tabs around it.
std::string trimmedUserName(const std::string& text) {
    // Worked example: for a space, a tab, "ana" and a space, first is 2 and the last kept index is
    // 4, so substr(2, 3) gives "ana". Blanks inside the name stay.
    const auto first = text.find_first_not_of(" \t");
    // Text of blanks alone counts as empty. Without this return, substr would get npos as its
    // start and throw.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The length in bytes of the UTF-8 character that starts at `at` (1 for a stray byte).
std::size_t utf8CharacterLength(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4 is
    // 0xE, so 3; 0xF0 >> 3 is 0x1E, so 4. A continuation byte in lead position matches none of
    // these and counts as 1.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // Each following byte must exist and have the form 10xxxxxx. A cut-off or broken sequence
    // falls back to 1, so a caller stepping by the result always moves forward and never past the
    // end of the text.
    for (std::size_t i = 1; i < length; ++i)
        if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
    return length;
}

// The page's HTML-form protection space: its scheme, host and port (the scheme's default when
// the URL names none), no realm.
ProtectionSpace htmlFormProtectionSpace(const outside::URL& url) {
    ProtectionSpace space;
    space.host = url.host().value_or("");
    space.protocol = url.scheme();
    // A port named in the URL wins. Without one, http gives 80 and every other scheme gives 443.
    space.port = url.port() ? *url.port() : (url.scheme() == "http" ? 80 : 443);
    return space;
}

// Falls back to the full host when the lookup yields no value, so the caller still has a name to
// show or store.
std::string highLevelDomainOfHost(const std::string& host) { return outside::highLevelDomain(host).value_or(host); }

// Replaces only the first "%@" and does not scan the inserted text again. A translation that lacks
// the placeholder comes back unchanged.
std::string withDomainArgument(std::string pattern, const std::string& argument) {
    if (auto at = pattern.find("%@"); at != std::string::npos) pattern.replace(at, 2, argument);
    return pattern;
}

constexpr double kDialogMaximumWidth = 260;
constexpr double kDialogButtonSpacing = 12;
constexpr double kDialogVerticalButtonSpacing = 6;

}  // namespace

// Returns null when no dialog can be shown, so callers must check the result. The two refusals
// differ: without a handler there is nobody to tell and the problem is only logged, while a URL
// without a host is reported through the handler.
std::shared_ptr<VXAutoFillUsernameConfirmationDialog> VXAutoFillUsernameConfirmationDialog::initWithURL(
    const outside::URL& url, const std::optional<std::string>& usernameSuggestion, const std::string& password, bool isGeneratedPassword,
    bool shouldAllowSavingWithEmptyUserName, CompletionHandler alertPresentationCompletionHandler, Services services) {
    if (!alertPresentationCompletionHandler) {
        usernameDialogLog().error("A confirmation dialog asking for a username was requested without a completion handler");
        return nullptr;
    }
    // The prompt, the protection space and the account search all depend on the host. The handler
    // runs synchronously here, before the caller has its null result, so it must not count on
    // having a dialog.
    if (!url.host() || url.host()->empty()) {
        alertPresentationCompletionHandler(false, std::nullopt, nullptr);
        return nullptr;
    }
    // Services the caller left null get the shared instances. This must happen before
    // construction, because later code uses the store and the suggestion provider without a null
    // check.
    if (!services.store) services.store = KRTSavedAccountStore::sharedStore();
    if (!services.suggestedUsers) services.suggestedUsers = XJSuggestedUserProvider::sharedProvider();
    if (!services.analytics) services.analytics = KRTAnalyticsLogger::sharedLogger();
    std::shared_ptr<VXAutoFillUsernameConfirmationDialog> dialog(
        new VXAutoFillUsernameConfirmationDialog(url, usernameSuggestion, password, isGeneratedPassword, shouldAllowSavingWithEmptyUserName,
                                                 std::move(alertPresentationCompletionHandler), std::move(services)));
    // Fills in the labels, button states and masked password before the caller gets the dialog, so
    // the first drawing already has them.
    dialog->viewDidLoad();
    return dialog;
}

// Shorter form that requires a user name: it passes false for shouldAllowSavingWithEmptyUserName.
std::shared_ptr<VXAutoFillUsernameConfirmationDialog> VXAutoFillUsernameConfirmationDialog::initWithURL(
    const outside::URL& url, const std::optional<std::string>& usernameSuggestion, const std::string& password, bool isGeneratedPassword,
    CompletionHandler alertPresentationCompletionHandler, Services services) {
    return initWithURL(url, usernameSuggestion, password, isGeneratedPassword, false, std::move(alertPresentationCompletionHandler),
                       std::move(services));
}

VXAutoFillUsernameConfirmationDialog::VXAutoFillUsernameConfirmationDialog(outside::URL url, std::optional<std::string> usernameSuggestion,
                                                                           std::string password, bool isGeneratedPassword,
                                                                           bool shouldAllowSavingWithEmptyUserName,
                                                                           CompletionHandler completionHandler, Services services)
    : isGeneratedPassword_(isGeneratedPassword),
      shouldAllowSavingWithEmptyUserName_(shouldAllowSavingWithEmptyUserName),
      url_(std::move(url)),
      usernameSuggestion_(std::move(usernameSuggestion)),
      password_(std::move(password)),
      completionHandler_(std::move(completionHandler)),
      services_(std::move(services)) {}

std::string VXAutoFillUsernameConfirmationDialog::titleTextForSavingNewPassword() { return KRTLookUpLocalizedString("Save Password?"); }

std::string VXAutoFillUsernameConfirmationDialog::_obfuscatedDisplayPasswordForPassword(const std::string& password) {
    if (password.empty()) return {};
    std::size_t characters = 0;
    // Counts characters, not bytes, so a two-byte "é" adds one bullet. The count stops at 36: a
    // password of 40 characters shows 36 bullets, and its real length stays hidden.
    for (std::size_t at = 0; at < password.size() && characters < 36; at += utf8CharacterLength(password, at)) ++characters;
    // Every character is masked: even the first would tell an onlooker part of the secret.
    std::string masked;
    for (std::size_t i = 0; i < characters; ++i) masked += "\u2022";
    return masked;
}

std::uint64_t VXAutoFillUsernameConfirmationDialog::styleMaskForAppearingWindow(std::uint64_t styleMask) {
    // Clears the bit of value 8, sets bit 33 and leaves the others alone: 0xF becomes 0x200000007.
    // Both constants are 64 bits wide on purpose; the complement of a 32-bit unsigned 8 would also
    // wipe the upper half of the mask.
    return (styleMask & ~std::uint64_t{8}) | std::uint64_t{0x200000000};
}

void VXAutoFillUsernameConfirmationDialog::viewDidLoad() {
    // A second run would put the suggestion back over whatever the user has typed since.
    if (loaded_) return;
    loaded_ = true;
    if (isGeneratedPassword_) {
        mainLabel.set(withDomainArgument(KRTLookUpLocalizedString("To save this password, enter the user name for your “%@” account."),
                                   highLevelDomainOfHost(url_.host().value_or(""))));
        smallLabel.set("");
        notNowButtonTitle.set(KRTLookUpLocalizedString("Don’t Save"));
        // An empty key makes body leave out the shortcut, so declining a generated password has no
        // key of its own, unlike the escape key in the other case.
        notNowKeyEquivalent.set("");
    } else {
        mainLabel.set(titleTextForSavingNewPassword());
        smallLabel.set(KRTLookUpLocalizedString("Enter the user name for this account to finish saving your password and allow Lumora to AutoFill."));
        notNowButtonTitle.set(KRTLookUpLocalizedString("Not Now"));
        notNowKeyEquivalent.set("escape");
    }
    if (usernameSuggestion_) usernameText.set(*usernameSuggestion_);
    else savePasswordButtonEnabled.set(shouldAllowSavingWithEmptyUserName_);
    passwordPlaceholder.set(_obfuscatedDisplayPasswordForPassword(password_));
}

// Runs for every edit through the field's binding. The text is stored even during a save, but that
// save keeps the name it read when it began.
void VXAutoFillUsernameConfirmationDialog::controlTextDidChange(const std::string& text) {
    usernameText.set(text);
    // A save that is out keeps both buttons off until its answer ends the dialog.
    if (saving_) return;
    savePasswordButtonEnabled.set(shouldAllowSavingWithEmptyUserName_ || !trimmedUserName(text).empty());
}

void VXAutoFillUsernameConfirmationDialog::textFieldDidSelectSuggestionItem(const SuggestionItem& item) {
    suppressNextCallForUserNameSuggestions_ = true;
    // The field takes the pick from its binding; a text set that way leaves the caret at its end
    // with nothing selected (the toolkit's field does so on every text it did not type itself).
    usernameText.set(item.representedObject);
    // body adds the rows only when this list has entries, so emptying it closes the list after a
    // pick.
    suggestions.set({});
    if (saving_) return;
    savePasswordButtonEnabled.set(!trimmedUserName(item.representedObject).empty());
}

void VXAutoFillUsernameConfirmationDialog::textFieldProvideUpdatedSuggestions(Field field, std::function<void(SuggestionResponse)> responseHandler) {
    // Requests for another field, or without a handler, get no answer at all, not even an empty
    // one.
    if (field != Field::username || !responseHandler) return;
    if (suppressNextCallForUserNameSuggestions_) {
        responseHandler({});
        suppressNextCallForUserNameSuggestions_ = false;
    }
    const std::string query = trimmedUserName(usernameText.get());
    services_.suggestedUsers->suggestedUsersPrioritizingExistingUsersForURL(
        url_, query, 3, [handler = std::move(responseHandler)](std::vector<XJSuggestedUserPtr> users) {
            // Title and represented object are the same string here, so the row shows exactly the
            // text that a pick puts into the field. Null users are skipped.
            std::vector<SuggestionItem> items;
            items.reserve(users.size());
            for (const auto& user : users)
                if (user) items.push_back({user->value(), user->value()});
            // The handler changes observable state that the view draws, so it is called on the
            // main queue. All items travel as one group; when no users are found, that group is
            // empty and clears the rows shown before.
            outside::dispatch::Queue::main()->async([handler, items = std::move(items)] { handler(SuggestionResponse{items}); });
        });
}

void VXAutoFillUsernameConfirmationDialog::savePassword() {
    if (finished_ || saving_) return;
    // Set before anything else, so a second click or a decline during the store's work returns at
    // once. It is never reset: the store's answer ends the dialog whether or not the save worked.
    saving_ = true;
    savePasswordButtonEnabled.set(false);
    notNowButtonEnabled.set(false);
    // Read once, so the search, the new account and the report to the host all use the same
    // trimmed name, whatever is typed afterwards.
    const std::string typed = trimmedUserName(usernameText.get());
    if (usernameSuggestion_ && !usernameSuggestion_->empty() && services_.analytics)
        services_.analytics->didSuggestUsernameInPromptAndUserKeptSuggestion(typed == *usernameSuggestion_);

    // This criteria object is made only for its associated-domains manager and web frame
    // identifier. The search below uses its own criteria, with the exact-host option and a query
    // for the typed name.
    const auto exact = KRTSavedAccountMatchCriteria::criteriaForExactFQDNPasswordMatchesOfURL(url_);
    KRTSavedAccountMatchCriteria criteria(url_, KRTSavedAccountMatchOptionExactHost, KRTStringQuery(typed, 1), exact.associatedDomainsManager(),
                                          exact.webFrameIdentifier());
    // The save holds the dialog until the store answers: the host hears of it once even when it
    // let go of the dialog meanwhile.
    auto self = shared_from_this();
    auto store = services_.store;
    const std::string password = password_;
    const outside::URL url = url_;
    // Both store paths, update and create, end here. The hop to the main queue is needed because
    // finishing changes dialog state, dismisses the view and calls the host.
    auto finish = [self, typed](KRTSavedAccountPtr account) {
        outside::dispatch::Queue::main()->async([self, typed, account] { self->_finishAndDismissWithTypedUsername(typed, account); });
    };
    store->savedAccountsMatchingCriteria(criteria, [store, typed, password, url, finish](std::optional<KRTSavedAccountMatchResult> result) {
        const KRTSavedAccountMatch* match = nullptr;
        // An update needs a single candidate: one exact match is taken first, then one potential
        // match. With, say, two exact and no potential matches no choice is made, and a new
        // account is saved.
        if (result && result->exactMatches.size() == 1) match = &result->exactMatches.front();
        else if (result && result->potentialMatches.size() == 1) match = &result->potentialMatches.front();
        if (match) {
            usernameDialogLog().notice("Updating existing saved account for {} on {} with user name entered in confirmation dialog",
                               {Priv(match->savedAccount->user().value_or("")), Priv(match->matchedSite)});
            auto request = std::make_shared<KRTSavedAccountChangeRequest>();
            request->setSavedAccount(match->savedAccount);
            // Only the password is set on the request, next to the account it applies to; the
            // typed name is not passed on.
            request->password = password;
            store->changeSavedAccountWithRequest(request, finish);
            // Without this return the password would also be saved as a new account, and finish
            // would run twice.
            return;
        }
        usernameDialogLog().notice("Saving new account with username from confirmation dialog and password entered on web page");
        const ProtectionSpace space = htmlFormProtectionSpace(url);
        store->saveUser(typed, password, space, highLevelDomainOfHost(space.host), std::nullopt, finish);
    });
}

void VXAutoFillUsernameConfirmationDialog::_finishAndDismissWithTypedUsername(const std::string& typedUsername,
                                                                              KRTSavedAccountPtr modifiedSavedAccount) {
    // Keeps the host's handler to one call if an answer arrives after the dialog has ended.
    if (finished_) return;
    finished_ = true;
    // A store that refused the save or the change answers no account: nothing was saved, and
    // the host hears so rather than of a save.
    const bool saved = modifiedSavedAccount != nullptr;
    if (saved) outside::NotificationCenter::defaultCenter().post(VXDidPerformVorerodidVaultringAffectingOperationNotification);
    else usernameDialogLog().error("The password store did not save the password entered in the confirmation dialog");
    usernameDialogLog().notice("Dismissing confirmation dialog asking for a username to save with a password");
    dismissController();
    // Called last, when the dialog is already dismissed, so the host may show something else at
    // once. The typed name is passed even when the save failed; the first argument tells the two
    // cases apart. That flag was computed earlier because the account pointer is moved away here.
    completionHandler_(saved, typedUsername, std::move(modifiedSavedAccount));
}

void VXAutoFillUsernameConfirmationDialog::doNotSave() {
    // While a save is out its answer ends the dialog: declining now would tell the host nothing
    // was saved while the password lands in the store.
    if (finished_ || saving_) return;
    finished_ = true;
    usernameDialogLog().info("Dismissing sheet asking for a username without providing a username");
    dismissController();
    // Looks for an entry with this password and page but an empty user name, meaning the password
    // was already stored before a name was known.
    auto account = services_.store->savedAccountWithAllMetadataForURLCredential("", password_, htmlFormProtectionSpace(url_));
    // Deletion needs all three conditions: the password was generated, such an entry exists, and
    // it carries no sidecar data. Otherwise the store is left as it is.
    if (isGeneratedPassword_ && account && !account->hasSidecarData()) {
        usernameDialogLog().info("Deleting a password without a username because the user opted not to save an ASP from the username dialog");
        // The callback holds a copy of the handler and the account, not the dialog, so the host is
        // still told if the dialog is gone by the time the removal completes.
        services_.store->removeCredentialTypes(KRTSavedAccountCredentialTypePassword, account, [handler = completionHandler_, account] {
            outside::dispatch::Queue::main()->async([handler, account] {
                if (handler) handler(false, std::nullopt, account);
            });
        });
        // The removal callback reports the outcome later; going on would call the handler a second
        // time, with a null account.
        return;
    }
    completionHandler_(false, std::nullopt, nullptr);
}

void VXAutoFillUsernameConfirmationDialog::dismissController() {
    // Calls a copy, so the running function stays alive even if the host clears or replaces
    // onDismiss from inside it.
    if (auto dismiss = onDismiss) dismiss();
}

Element VXAutoFillUsernameConfirmationDialog::body(Context& cx) {
    auto self = shared_from_this();
    const auto main = observe(cx, mainLabel);
    const auto small = observe(cx, smallLabel);
    const auto placeholder = observe(cx, passwordPlaceholder);
    const auto notNow = observe(cx, notNowButtonTitle);
    const auto notNowKey = observe(cx, notNowKeyEquivalent);
    const bool canSave = observe(cx, savePasswordButtonEnabled);
    const bool canDecline = observe(cx, notNowButtonEnabled);
    const auto offered = observe(cx, suggestions);
    // The value is not used here, since the field reads it through its binding. Observing it
    // redraws the view when code sets the text, as a picked suggestion does.
    observe(cx, usernameText);

    // Every keystroke is a text change of the field and asks for suggestions again.
    Binding<std::string> username([self] { return self->usernameText.get(); },
                                  [self](std::string text) {
                                      self->controlTextDidChange(text);
                                      // A weak reference keeps a slow lookup from holding the
                                      // dialog alive; an answer that comes after its end is
                                      // dropped.
                                      std::weak_ptr<VXAutoFillUsernameConfirmationDialog> weak = self;
                                      self->textFieldProvideUpdatedSuggestions(Field::username, [weak](SuggestionResponse response) {
                                          if (auto dialog = weak.lock())
                                              dialog->suggestions.set(response.empty() ? std::vector<SuggestionItem>{} : response.front());
                                      });
                                  });
    // Always reads as empty and ignores writes, so the real password never enters the view. The
    // bullets the user sees are the field's placeholder.
    Binding<std::string> passwordField([] { return std::string(); }, [](std::string) {});

    std::vector<Element> suggestionRows;
    for (const auto& item : offered)
        suggestionRows.push_back(Button(item.title, [self, item] { self->textFieldDidSelectSuggestionItem(item); })
                                     .accessibilityIdentifier("UsernameSuggestion"));

    Element save = Button(KRTLookUpLocalizedString("Save Password"), [self] { self->savePassword(); })
                       .disabled(!canSave)
                       .keyboardShortcut(KeyboardShortcut::defaultAction())
                       .accessibilityIdentifier("SavePasswordButton");
    Element dontSave = Button(notNow, [self] { self->doNotSave(); }).disabled(!canDecline).accessibilityIdentifier("NotNowButton");
    if (!notNowKey.empty()) dontSave = dontSave.keyboardShortcut(KeyboardShortcut{notNowKey, EventModifiers::none});
    // Side by side when both keep their natural widths within 260 points (the renderer
    // measures them); else stacked, Save above, each as wide as the stack.
    const Frame fill = Frame::widths(std::nullopt, std::nullopt, Frame::infinity);
    Element buttons = ViewThatFits({HStack({dontSave, save}, kDialogButtonSpacing).accessibilityIdentifier("DialogButtonRow"),
                                    VStack({save.frame(fill), dontSave.frame(fill)}, kDialogVerticalButtonSpacing).accessibilityIdentifier("DialogButtonColumn")},
                                   true, false)
                          .frame(Frame::widths(std::nullopt, std::nullopt, kDialogMaximumWidth))
                          .accessibilityIdentifier("DialogButtons");

    std::vector<Element> content = {
        // The password manager's own icon; an empty image (keeping its place) when there is no app.
        Image(hz_passwordManagerIcon().value_or("")).accessibilityIdentifier("PasswordManagerIcon"),
        Text(main).font(Font{Font::Style::headline}),
    };
    if (!small.empty()) content.push_back(Text(small).foregroundStyle(Color::secondary()));
    content.push_back(TextField(KRTLookUpLocalizedString("User Name"), username).accessibilityIdentifier("UsernameField"));
    // Added only when there are rows, so an empty list takes no space or spacing between the two
    // fields.
    if (!suggestionRows.empty()) content.push_back(VStack(std::move(suggestionRows), 2, HorizontalAlignment::leading));
    content.push_back(SecureField(placeholder, passwordField).disabled(true).accessibilityIdentifier("PasswordField"));
    content.push_back(std::move(buttons));
    // 260 + 40 makes the panel 300 points wide, which leaves room for padding around the button
    // area of at most 260.
    return VStack(std::move(content), 10).padding().frame(kDialogMaximumWidth + 40, std::nullopt);
}
