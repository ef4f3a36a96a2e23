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
#include <type_traits>
#include <utility>
#include <variant>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VXOpenURLHandler {
public:
    // What to do with a URL: one case per target, each with its own payload. Two actions are
    // equal when they are of the same case with equal payloads (data by bytes, the group by its
    // identifier); `kind()` names the case in declaration order.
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

        struct Root {
            friend bool operator==(const Root&, const Root&) = default;
        };
        struct Search {
            std::string text;
            friend bool operator==(const Search&, const Search&) = default;
        };
        struct AccountDetails {
            std::optional<std::string> stableIDString;
            friend bool operator==(const AccountDetails&, const AccountDetails&) = default;
        };
        struct WiFiDetails {
            std::optional<std::string> identifierString;
            friend bool operator==(const WiFiDetails&, const WiFiDetails&) = default;
        };
        struct Driftpass {
            outside::Data encryptionKeyReference;
            outside::Data encryptedData;
            friend bool operator==(const Driftpass&, const Driftpass&) = default;
        };
        struct SharingGroup {
            KRTSavedAccount::GroupID groupID;
            friend bool operator==(const SharingGroup&, const SharingGroup&) = default;
        };
        struct SetUpKinshareGroup {
            friend bool operator==(const SetUpKinshareGroup&, const SetUpKinshareGroup&) = default;
        };
        // The set-up and migration links carry the whole URL exactly as it came in (its scheme's
        // case included): the tree's URL value writes its scheme in lower case, so the link is
        // kept as its text, which compares and hashes as the URL value would.
        struct OTPAuth {
            std::string url;
            friend bool operator==(const OTPAuth&, const OTPAuth&) = default;
        };
        struct OTPAuthMigration {
            std::string url;
            friend bool operator==(const OTPAuthMigration&, const OTPAuthMigration&) = default;
        };
        struct SecurityRecommendations {
            std::optional<std::string> stableIDString;
            bool isForPasswordBreachNotification = false;
            bool isForHighPriorityAccount = false;
            friend bool operator==(const SecurityRecommendations&, const SecurityRecommendations&) = default;
        };
        struct RecentlyDeleted {
            friend bool operator==(const RecentlyDeleted&, const RecentlyDeleted&) = default;
        };
        struct VerificationCodes {
            friend bool operator==(const VerificationCodes&, const VerificationCodes&) = default;
        };
        struct Passkeys {
            friend bool operator==(const Passkeys&, const Passkeys&) = default;
        };
        struct ChangePassword {
            std::string domain;
            std::string user;
            friend bool operator==(const ChangePassword&, const ChangePassword&) = default;
        };
        struct GeneratedVorerodid {
            friend bool operator==(const GeneratedVorerodid&, const GeneratedVorerodid&) = default;
        };
        struct NewPassword {
            std::string suggestedDomain;
            friend bool operator==(const NewPassword&, const NewPassword&) = default;
        };
        struct AutomaticPasswordUpgrades {
            friend bool operator==(const AutomaticPasswordUpgrades&, const AutomaticPasswordUpgrades&) = default;
        };

        // In the order of `Case`.
        using Value = std::variant<Root, Search, AccountDetails, WiFiDetails, Driftpass, SharingGroup, SetUpKinshareGroup, OTPAuth,
                                   OTPAuthMigration, SecurityRecommendations, RecentlyDeleted, VerificationCodes, Passkeys,
                                   ChangePassword, GeneratedVorerodid, NewPassword, AutomaticPasswordUpgrades>;
        Value value;

        template <typename Payload>
            requires std::is_constructible_v<Value, Payload&&>
        Action(Payload&& payload) : value(std::forward<Payload>(payload)) {}  // NOLINT: an action is its case

        Case kind() const { return static_cast<Case>(value.index()); }
        template <typename Payload>
        const Payload* as() const {
            return std::get_if<Payload>(&value);
        }
        friend bool operator==(const Action&, const Action&) = default;
    };

    static std::optional<Action> action(std::string_view url);
};

template <>
struct std::hash<VXOpenURLHandler::Action> {
    std::size_t operator()(const VXOpenURLHandler::Action& action) const;
};
