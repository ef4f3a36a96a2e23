// The question a new-account form asks before it saves: an account for the same site and
// user exists already (update it?), or the new one has no website or no user name (save it
// anyway?). `Configuration::make` decides whether to ask at all; the modifier shows the dialog
// while `configuration` holds a value and clears it when the dialog closes.
//
// Queue contract: main queue only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/UI/UI.h"

struct VXNewAccountConfirmationDialogViewModifier {
    // Setting this key of the password manager's defaults to true turns every question off.
    // Main queue only, like every other use of the dialog.
    static inline std::string suppressDialogsUserDefaultKey = "VXSuppressNewAccountConfirmationDialogs";

    struct Configuration {
        struct ConflictingAccount {
            KRTSavedAccountPtr account;
            // Accounts compare by identity: the dialog is about that very record.
            friend bool operator==(const ConflictingAccount& a, const ConflictingAccount& b) { return a.account == b.account; }
        };
        struct MissingWebsite { friend bool operator==(MissingWebsite, MissingWebsite) { return true; } };
        struct MissingUserName { friend bool operator==(MissingUserName, MissingUserName) { return true; } };
        // Hashing combines the case's position with, for a conflict, the account's own hash.
        using ConfirmationCase = std::variant<MissingWebsite, MissingUserName, ConflictingAccount>;
        static std::size_t hash(const ConfirmationCase& confirmationCase);

        ConfirmationCase confirmationCase;
        std::optional<std::string> customTitle;
        std::optional<std::string> website;
        std::optional<std::string> userName;
        friend bool operator==(const Configuration&, const Configuration&) = default;
        std::size_t hash() const;

        // Whether saving these values needs a question first, and which (none while the
        // password manager's defaults, the dependency store's, turn the questions off).
        static std::optional<Configuration> make(const std::string& customTitle, const std::string& website,
                                                 const std::string& userName, bool isForApp);
    };
    using ConfirmationCase = Configuration::ConfirmationCase;

    outside::ui::Binding<std::optional<Configuration>> configuration;
    // Called with the case when the confirming button, or the other one, is chosen.
    std::function<void(const ConfirmationCase&)> onConfirm;
    std::function<void(const ConfirmationCase&)> onCancel;

    // `content` with the dialog, shown while `configuration` holds a value; either button
    // clears the binding before its callback runs.
    outside::ui::Element apply(outside::ui::Element content) const;
};
