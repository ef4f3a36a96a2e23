// A user name and password, as a provider extension hands it back or as the authorization
// controller returns it. Equal when both strings are equal. Its description names the class
// only: neither the user nor the password ever reaches a log through it.
//
// Immutable; any thread.
#pragma once

#include <string>

#include "Keystile/Authorization/HZAuthorizationProvider.h"

struct HZPasswordCredentialSaveAction;

class HZPasswordCredential : public HZAuthorizationCredential {
public:
    using SaveAction = HZPasswordCredentialSaveAction;
    static constexpr std::string_view kClassName = "HZPasswordCredential";
    HZPasswordCredential(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {}

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    std::size_t hash() const { return std::hash<std::string>()(user_) ^ std::hash<std::string>()(password_); }
    friend bool operator==(const HZPasswordCredential& a, const HZPasswordCredential& b) {
        return a.user_ == b.user_ && a.password_ == b.password_;
    }

    std::shared_ptr<HZAuthorizationCredential> copy() const override { return std::make_shared<HZPasswordCredential>(user_, password_); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override {
        coder.encodeString("User", user_);
        coder.encodeString("Password", password_);
    }

private:
    std::string user_;
    std::string password_;
};
