/*
 * Decides whether a new account needs a question before it is saved, and builds the dialog that
 * asks it. Configuration::make picks a missing-website or missing-user-name case; a conflict case
 * has to be set by the caller. apply reads the binding, gets the wording from textsFor and gives
 * each button its own copy of the case. Pressing a button clears the binding and then passes that
 * copy to the matching callback.
 */
#include "Lockwell/AddAccount/VXNewAccountConfirmationDialogViewModifier.h"

#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;
using Configuration = VXNewAccountConfirmationDialogViewModifier::Configuration;
using ConfirmationCase = VXNewAccountConfirmationDialogViewModifier::ConfirmationCase;

// At most one question results, and the website comes first. Title "Bank" with no website and no
// user name gives MissingWebsite, or MissingUserName when `isForApp` is true.
std::optional<Configuration> Configuration::make(const std::string& customTitle, const std::string& website,
                                                 const std::string& userName, bool isForApp) {
    const auto defaults = VXDependency<std::shared_ptr<outside::Defaults>>{VXDependencyKeyPaths::appDefaults}.get();
    // Without a defaults store the questions stay on.
    if (defaults && defaults->boolForKey(VXNewAccountConfirmationDialogViewModifier::suppressDialogsUserDefaultKey)) {
        return std::nullopt;
    }
    // With neither title nor website there is nothing to ask about, even if the user name is
    // missing too.
    if (customTitle.empty() && website.empty()) return std::nullopt;
    if (website.empty() && !isForApp) return Configuration{MissingWebsite{}, customTitle, website, userName};
    if (userName.empty()) return Configuration{MissingUserName{}, customTitle, website, userName};
    return std::nullopt;
}

// The variant's index starts the seed: 0 for a missing website, 1 for a missing user name, 2 for a
// conflict. A conflict gives 2 * 31 plus the pointer's hash, in keeping with equality by identity.
std::size_t Configuration::hash(const ConfirmationCase& confirmationCase) {
    std::size_t seed = confirmationCase.index();
    if (const auto* conflict = std::get_if<ConflictingAccount>(&confirmationCase))
        seed = seed * 31 + std::hash<const KRTSavedAccount*>{}(conflict->account.get());
    return seed;
}

// Covers the same four members that operator== compares, so equal configurations hash alike. The
// multiplication makes the order of the texts count, and unsigned overflow simply wraps.
std::size_t Configuration::hash() const {
    std::size_t seed = hash(confirmationCase);
    for (const auto* text : {&customTitle, &website, &userName}) seed = seed * 31 + std::hash<std::optional<std::string>>{}(*text);
    return seed;
}

namespace {

std::string text(std::string_view english, std::optional<std::string_view> key = std::nullopt) { return KRTLookUpLocalizedString(english, key); }

// Fills "%@" from table text without handing it to printf; the English form when it fails.
std::string format(std::string_view english, std::initializer_list<outside::Value> arguments) {
    const auto localized = text(english);
    if (auto filled = outside::formatLocalized(localized, arguments)) return *filled;
    return localized;
}

// Filled by position in textsFor, so the order of these fields must match the order of the
// returned texts.
struct Texts {
    std::string title, message, confirm, cancel;
};

Texts textsFor(const ConfirmationCase& confirmationCase) {
    if (const auto* conflict = std::get_if<Configuration::ConflictingAccount>(&confirmationCase)) {
        std::string site;
        std::optional<std::string> user;
        // A conflict without an account leaves the site empty and the user unset, which selects
        // the shorter title below.
        if (conflict->account) {
            user = conflict->account->user();
            site = conflict->account->userVisibleDomain();
        }
        // An account with an empty user name is worded like one with none: only the site is named.
        std::string title =
            user && !user->empty()
                ? format("You already have a password saved for “%@” on “%@”. Do you want to update it?", {outside::Value(*user), outside::Value(site)})
                : format("You already have a password saved on “%@”. Do you want to update it?", {outside::Value(site)});
        return {std::move(title), text("The existing password for this website will be updated."),
                text("Update", "Update (New Account Confirm Button)"), text("Cancel")};
    }
    if (std::holds_alternative<Configuration::MissingUserName>(confirmationCase)) {
        return {text("Are you sure you want to save this password without a user name?"),
                text("If a user name or email address is required to sign in with this password, add it so AutoFill can save you "
                     "time when signing in."),
                text("Save Anyway"), text("Add User Name")};
    }
    // Reached by elimination for MissingWebsite. A case added to the variant would get these texts
    // unless it is tested above.
    return {text("Are you sure you want to save this password without a website?"),
            text("Add a website to allow this password to AutoFill in Lumora and other apps."), text("Save Anyway"),
            text("Add Website", "Add Website (Missing Website Add Dialog)")};
}

}  // namespace

Element VXNewAccountConfirmationDialogViewModifier::apply(Element content) const {
    std::string title;
    Element message;
    std::vector<Element> actions;
    if (const auto shown = configuration.get()) {
        auto texts = textsFor(shown->confirmationCase);
        title = std::move(texts.title);
        message = Text(std::move(texts.message));
        // Copied because the buttons clear the binding before they pass the case on.
        const ConfirmationCase confirmationCase = shown->confirmationCase;
        actions.push_back(Button(std::move(texts.confirm), [configuration = configuration, onConfirm = onConfirm, confirmationCase] {
            // Clearing first lets the callback set another configuration without having it wiped
            // afterwards.
            configuration.set(std::nullopt);
            if (onConfirm) onConfirm(confirmationCase);
        }, ButtonRole::confirm).keyboardShortcut(KeyboardShortcut::defaultAction()));
        actions.push_back(Button(std::move(texts.cancel), [configuration = configuration, onCancel = onCancel, confirmationCase] {
            configuration.set(std::nullopt);
            if (onCancel) onCancel(confirmationCase);
        }, ButtonRole::cancel).keyboardShortcut(KeyboardShortcut::cancelAction()));
    }
    // Without a configuration the title, message and buttons are all empty, and the dialog's
    // presence follows the same binding.
    return content.confirmationDialog(std::move(title), isPresent(configuration), std::move(actions), std::move(message))
        .style("titleVisibility", std::string("visible"));
}
