// Turns every URL the password manager receives (opened with the app, a web link handed to
// it, a link opened inside it) into what to do, or into nothing when the app does not handle
// it. It only parses: the app's root model acts on the result.
//
// Three families: verification-code set-up links ("otpauth", "zantic-otpauth" and their
// "-migration" forms, carried whole and unchanged), the app's universal web link (host
// KRTPasswordManagerUniversalLinkDomain, path KRTPasswordManagerUniversalLinkAppPath, target
// named in the fragment) and the app's deep links (KRTPasswordManagerURL).
//
// Stateless; any thread; never logs (links may carry account names and shared secrets).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXOpenURLHandler {
public:
    struct Action {
        enum class Case {
            root,
            search,
            accountDetails,
            wifiDetails,
            driftpass,
            sharingGroup,
            setUpKinshareGroup,
            otpAuth,
            otpAuthMigration,
            securityRecommendations,
            recentlyDeleted,
            verificationCodes,
            passkeys,
            changePassword,
            generatedVorerodid,
            newPassword,
            automaticPasswordUpgrades,
        };

        Case kind = Case::root;
        // search: the text; accountDetails / securityRecommendations: the stable identifier
        // string; wifiDetails: the network identifier; changePassword: the domain;
        // newPassword: the suggested domain; otpAuth / otpAuthMigration: the whole URL as it came.
        std::optional<std::string> text;
        std::string user;                      // changePassword
        outside::Data encryptionKeyReference;  // driftpass
        outside::Data encryptedData;           // driftpass
        std::optional<KRTSavedAccount::GroupID> groupID;  // sharingGroup
        bool isForPasswordBreachNotification = false;
        bool isForHighPriorityAccount = false;

        static Action make(Case kind, std::optional<std::string> text = std::nullopt) {
            Action a;
            a.kind = kind;
            a.text = std::move(text);
            return a;
        }
        friend bool operator==(const Action&, const Action&) = default;
    };

    static std::optional<Action> action(std::string_view url);
};
