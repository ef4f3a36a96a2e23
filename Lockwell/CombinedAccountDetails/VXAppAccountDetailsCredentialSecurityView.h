// The security section of an account's details: how secure its credential is (an icon, a
// headline and what it means), "Password Fixed" once an automatic change succeeded, and the
// action that answers the kind: set up a code, change the password on the website (or have it
// fixed automatically), add a passkey, or learn about passkeys.
//
// A view value; evaluate it on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/Model/VXSecurityType.h"
#include "Outside/UI/UI.h"

class VXItemStoreManager;

// The section's action for one kind: "Set Up Code…" (opens the code alert), the change-password
// link, "Fix Password" (an automatic change), the add-passkey link, or the internal installs'
// "Fix Password (debug)…" that starts an automatic change on any site.
struct VXCredentialSecurityButton {
    enum class Kind { verificationCode, changePassword, addPasskey, automaticUpgrade, debugAutomaticUpgrade };

    VXAccount account;
    Kind kind = Kind::verificationCode;
    outside::ui::Binding<bool> showVerificationCodeAlert;
    bool hasEffectiveChangePasswordURL = false;
    bool canPerformAutomaticUpgrade = false;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The security symbol in its kind's colour (see VXAppAccountDetailsCredentialSecurityView::tint).
struct VXCredentialSecurityColorModifier {
    VXSecurityType securityType;
    bool requiresVisualHighlighting = false;
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The section follows the item store manager and the model; the account it acts on (its
// processing state, fix result, description, highlight and buttons) is the model's account
// when the section was made, while its kind, title and sign-in logo follow the model's
// current account.
struct VXAppAccountDetailsCredentialSecurityView {
    using ButtonKind = VXCredentialSecurityButton::Kind;

    // Takes the item store manager from the dependency store and the model's current account.
    VXAppAccountDetailsCredentialSecurityView(std::shared_ptr<VXCombinedAccountDetailsModel> model, bool hasEffectiveChangePasswordURL);

    std::shared_ptr<VXItemStoreManager> itemStoreManager;
    std::shared_ptr<VXCombinedAccountDetailsModel> model;
    std::optional<VXAccount> account;
    std::optional<VXSecurityRecommendation> securityRecommendation;
    bool hasEffectiveChangePasswordURL = false;

    // The action for a kind; none where there is nothing to do.
    static std::optional<ButtonKind> buttonKind(const VXAccount& account, const VXSecurityType& type, bool managerCanPerformAutomaticUpgrades);
    static std::string symbol(const VXSecurityType& type, bool fixed);
    // The symbol's colour: green for a sound credential, grey for no issues found, yellow for
    // an issue (the recommendation highlight colour when its warning asks to stand out).
    static outside::ui::Color tint(const VXSecurityType& type, bool requiresVisualHighlighting);
    // The kind's own text, or for an incorrect saved password whose last automatic change
    // failed on a known day, the text that names that day.
    static std::string description(const VXAccount& account, const VXSecurityType& type);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
