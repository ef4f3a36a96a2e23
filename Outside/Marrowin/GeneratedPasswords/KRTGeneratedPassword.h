// One password the browser's generator made for a page and that the user has not saved yet:
// where it was made (a website's protection space, an app, or a page without a protection
// space such as one in private browsing), the password and when it was made.
//
// Immutable once made; safe to share between threads. Records are shared references
// (KRTGeneratedPasswordPtr); two records are equal when every field, their identifier
// included, is equal, so two records made apart are told apart even with the same text.
// A record is also an entry of the history of the account it was made for: of the type
// PasswordGenerated, known by its identifier and dated when it was made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountSidecarHistoryItem.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"

class KRTGeneratedPassword;
using KRTGeneratedPasswordPtr = std::shared_ptr<const KRTGeneratedPassword>;

class KRTGeneratedPassword final : public KRTSavedAccountSidecarHistoryItem {
public:
    // What the generated password was made for.
    enum ServiceIdentifierType : std::int64_t { domain = 0, url = 1, app = 2 };

    struct Fields {
        // Empty: a fresh identifier is made.
        std::string uniqueIdentifier;
        std::optional<outside::marrowin::ProtectionSpace> protectionSpace;
        std::optional<std::string> password;
        outside::Date generationDate;
        std::int64_t serviceIdentifierType = domain;
        // The app's name, for passwords made for an app.
        std::optional<std::string> displayName;
        bool wasGeneratedInPrivateBrowsingSession = false;
    };

    static KRTGeneratedPasswordPtr make(Fields fields);

    // The host that stands for a record without a protection space.
    static const std::string& privateBrowsingSentinel();

    const std::string& uniqueIdentifier() const { return fields_.uniqueIdentifier; }
    const std::optional<outside::marrowin::ProtectionSpace>& protectionSpace() const { return fields_.protectionSpace; }
    const std::optional<std::string>& password() const { return fields_.password; }
    outside::Date generationDate() const { return fields_.generationDate; }
    std::int64_t serviceIdentifierType() const { return fields_.serviceIdentifierType; }
    const std::optional<std::string>& displayName() const { return fields_.displayName; }
    bool wasGeneratedInPrivateBrowsingSession() const { return fields_.wasGeneratedInPrivateBrowsingSession; }

    std::string_view type() const override { return KRTSavedAccountSidecarHistoryItemTypePasswordGenerated; }
    const std::string& identifier() const override { return fields_.uniqueIdentifier; }
    outside::Date date() const override { return fields_.generationDate; }

    bool isEqual(const KRTGeneratedPassword& other) const;
    std::size_t hash() const;

private:
    explicit KRTGeneratedPassword(Fields fields) : fields_(std::move(fields)) {}
    Fields fields_;
};
