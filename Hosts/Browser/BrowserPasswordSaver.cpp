#include "Hosts/Browser/BrowserPasswordSaver.h"

#include "Hosts/Browser/BrowserStrongPasswordOffer.h"
#include "Lockwell/BrowserPanels/VXAutoFillUsernameConfirmationDialog.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Velloway/AutoFill/KRTFormDataController.h"
#include "Panemoor/InPageScripting/AutoFill/FormDataControllerUsernameSuggestion.h"
#include "Plinthor/Suggestions/XJSuggestedUserProvider.h"

using namespace outside;

namespace lumora::browser {

namespace {

// The value the person left in a field of the submitted form; empty without the field.
std::string fieldValue(const KRTFormMetadata& form, const std::optional<std::string>& controlID) {
    if (!controlID) return {};
    const auto* control = form.control(*controlID);
    return control ? control->value : std::string();
}

}  // namespace

std::shared_ptr<BrowserPasswordSaver> BrowserPasswordSaver::make(std::shared_ptr<KRTSavedAccountStore> store) {
    return std::shared_ptr<BrowserPasswordSaver>(new BrowserPasswordSaver(std::move(store)));
}

BrowserPasswordSaver::BrowserPasswordSaver(std::shared_ptr<KRTSavedAccountStore> store)
    : store_(std::move(store)), suggestedUsers_(XJSuggestedUserProvider::makeWithStore(store_)) {}

BrowserPasswordSaver::~BrowserPasswordSaver() = default;

ui::Scene BrowserPasswordSaver::scene() {
    std::weak_ptr<BrowserPasswordSaver> weak = weak_from_this();
    return ui::Scene::WindowGroup(VXAutoFillUsernameConfirmationDialog::titleTextForSavingNewPassword(), kSceneID, [weak] {
        auto self = weak.lock();
        auto dialog = self ? self->dialog() : nullptr;
        return dialog ? ui::Element(VXAutoFillUsernameConfirmationDialogView{dialog}) : ui::Element();
    });
}

void BrowserPasswordSaver::setWindows(ui::AppHost* host, ui::qt::Application* windows) { panels_ = {host, windows}; }

void BrowserPasswordSaver::formSubmitted(const KRTFormMetadata& form, const FrameInfo& frame) {
    const std::string password = fieldValue(form, form.passwordElementID);
    if (password.empty()) return;
    offer(frame.url, fieldValue(form, form.usernameElementID), password);
}

bool BrowserPasswordSaver::offer(const std::string& frameURL, const std::string& user, const std::string& password) {
    const auto parsed = URL::parse(frameURL);
    if (!parsed) return false;
    const URL& url = *parsed;
    if ((url.scheme() != "https" && url.scheme() != "http") || !url.host() || url.host()->empty() || password.empty()) return false;
    // The accounts of exactly the frame's host: the password is saved when one of them (of the
    // same user, when the form names one) holds it; one of the same user with another password
    // is the account the dialog would update.
    const auto matches = store_->savedAccountsMatchingCriteria(KRTSavedAccountMatchCriteria::criteriaForExactFQDNPasswordMatchesOfURL(url));
    const KRTStringQuery sameUser(user, 1);
    bool updating = false;
    for (const auto& match : matches.exactMatches) {
        const auto& account = match.savedAccount;
        if (!account->hasPasswordCredential() || (!user.empty() && !sameUser.matches(account->user().value_or("")))) continue;
        if (account->password() == password) return false;
        updating = updating || !user.empty();
    }
    const auto origin = BrowserStrongPasswordOffer::originOfFrame(FrameInfo{.url = frameURL});
    const auto generated = origin ? generated_.find(*origin) : generated_.end();
    const bool isGenerated = generated != generated_.end() && generated->second == password;

    const std::uint64_t asked = ++offers_;
    if (!user.empty()) {
        show(url, user, password, isGenerated, updating, asked);
        return true;
    }
    // The form names no user: the dialog asks for one, proposing the site's relay address when
    // the account keeps one, else the user name last saved with a password for the site. It
    // opens once that is known, unless a later submission has been offered meanwhile.
    std::weak_ptr<BrowserPasswordSaver> weak = weak_from_this();
    lumora_bestUsernameSuggestionForUsernamePromptOnURL(KRTFormDataController(store_), frameURL, KRTSavedAccountContext::defaultContext(),
                                                        [weak, url, password, isGenerated, asked](std::optional<std::string> suggestion) {
                                                            if (auto self = weak.lock()) self->show(url, suggestion.value_or(""), password, isGenerated, false, asked);
                                                        });
    return true;
}

void BrowserPasswordSaver::show(const URL& url, const std::string& user, const std::string& password, bool isGenerated, bool updating,
                                std::uint64_t asked) {
    if (asked != offers_) return;
    const std::string site = *url.host();
    if (dialog_) {
        // The open dialog's question is no longer the page's: it goes, saving nothing.
        auto previous = std::move(dialog_);
        previous->onDismiss = nullptr;
        panels_.close(kSceneID);
    }
    std::weak_ptr<BrowserPasswordSaver> weak = weak_from_this();
    auto holder = std::make_shared<std::weak_ptr<VXAutoFillUsernameConfirmationDialog>>();
    auto dialog = VXAutoFillUsernameConfirmationDialog::initWithURL(
        url, user.empty() ? std::nullopt : std::optional<std::string>(user), password, isGenerated,
        [weak, holder, site](bool saved, std::optional<std::string> typed, KRTSavedAccountPtr) {
            if (auto self = weak.lock()) self->finished(holder->lock(), saved, typed, site);
        },
        {.store = store_, .suggestedUsers = suggestedUsers_, .analytics = nullptr});
    if (!dialog) return;
    *holder = dialog;
    // Closed in a later turn: the dialog dismisses itself from inside its own button's press.
    dialog->onDismiss = [weak, holder] {
        dispatch::Queue::main()->async([weak, holder] {
            auto self = weak.lock();
            if (self && (!self->dialog_ || self->dialog_ == holder->lock())) self->panels_.close(kSceneID);
        });
    };
    dialog_ = dialog;
    report(std::string("AutoFill: offering to ") +
           (updating ? "update the saved password of \"" + user + "\"" : isGenerated ? "save the strong password" : "save the password") +
           " for " + site);
    // The dialog's window as the dialog wants it when it appears: not resizable.
    constexpr std::uint64_t kResizable = 8;
    const bool resizable = (VXAutoFillUsernameConfirmationDialog::styleMaskForAppearingWindow(kResizable) & kResizable) != 0;
    panels_.open(kSceneID, 300, 280, resizable);
    if (onShown) onShown();
}

void BrowserPasswordSaver::noteGeneratedPassword(const std::string& origin, const std::string& password) { generated_[origin] = password; }

void BrowserPasswordSaver::finished(const std::shared_ptr<VXAutoFillUsernameConfirmationDialog>& dialog, bool saved,
                                    const std::optional<std::string>& user, const std::string& site) {
    if (!dialog || dialog != dialog_) return;
    dialog_.reset();
    if (saved) report("AutoFill: saved the password of \"" + user.value_or("") + "\" for " + site);
    else report("AutoFill: the password for " + site + " was not saved");
    if (onFinished) onFinished(saved);
}

void BrowserPasswordSaver::report(const std::string& line) const {
    if (onReport) onReport(line);
}

}  // namespace lumora::browser
