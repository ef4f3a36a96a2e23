// Sign-in with the vendor account, offered by the credential picker. It carries the vendor
// sign-in service's own choice (identified here by the account it names), which the picker
// hands back to that service when the user picks it.
//
// Immutable after construction; any thread.
#pragma once

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXZanticIDLoginChoice final : public JWXLoginChoice {
public:
    explicit JWXZanticIDLoginChoice(std::optional<std::string> underlyingZanticIDLoginChoice)
        : JWXLoginChoice(JWXLoginChoiceKind::ZanticID), underlying_(std::move(underlyingZanticIDLoginChoice)) {}

    const std::optional<std::string>& underlyingZanticIDLoginChoice() const { return underlying_; }

private:
    std::optional<std::string> underlying_;
};
