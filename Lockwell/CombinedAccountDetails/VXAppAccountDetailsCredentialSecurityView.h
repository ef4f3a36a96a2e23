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
#include "Outside/UI/UI.h"

struct VXAppAccountDetailsCredentialSecurityView {
    enum class ButtonKind { verificationCode, changePassword, addPasskey, automaticUpgrade };

    std::shared_ptr<VXCombinedAccountDetailsModel> model;
    bool hasEffectiveChangePasswordURL = false;

    // The action for a kind; none where there is nothing to do.
    static std::optional<ButtonKind> buttonKind(const VXAccount& account, const VXSecurityType& type, bool managerCanPerformAutomaticUpgrades);
    static std::string symbol(const VXSecurityType& type, bool fixed);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
