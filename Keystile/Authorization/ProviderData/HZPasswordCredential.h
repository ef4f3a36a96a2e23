// A user name and password, as a provider extension hands it back or as the authorization
// controller returns it. Equal when both strings are equal. Its description names the class
// only: neither the user nor the password ever reaches a log through it. Either field is null
// when an archive lacked its key; `user()` and `password()` then give empty text, and
// `hasUser()` and `hasPassword()` tell the two apart.
//
// Immutable; any thread.
#pragma once

#include <optional>
#include <string>

#include "Keystile/Authorization/HZAuthorizationProvider.h"
#include "Keystile/Authorization/ProviderData/HZCredentialIdentity.h"

struct HZPasswordCredentialSaveAction;

class HZPasswordCredential : public HZAuthorizationCredential {
public:
    using SaveAction = HZPasswordCredentialSaveAction;
    static constexpr std::string_view kClassName = "HZPasswordCredential";
    HZPasswordCredential(std::optional<std::string> user, std::optional<std::string> password)
        : user_(std::move(user)), password_(std::move(password)) {}

    const std::string& user() const { return stringOrEmpty(user_); }
    const std::string& password() const { return stringOrEmpty(password_); }
    bool hasUser() const { return user_.has_value(); }
    bool hasPassword() const { return password_.has_value(); }
    // A null field contributes nothing; a null never equals empty text.
    std::size_t hash() const { return (user_ ? std::hash<std::string>()(*user_) : 0) ^ (password_ ? std::hash<std::string>()(*password_) : 0); }
    friend bool operator==(const HZPasswordCredential& a, const HZPasswordCredential& b) {
        return a.user_ == b.user_ && a.password_ == b.password_;
    }

    std::shared_ptr<HZAuthorizationCredential> copy() const override { return std::make_shared<HZPasswordCredential>(user_, password_); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override {
        // A null field is left out, so it comes back null.
        if (user_) coder.encodeString("User", *user_);
        if (password_) coder.encodeString("Password", *password_);
    }

private:
    std::optional<std::string> user_;
    std::optional<std::string> password_;
};
