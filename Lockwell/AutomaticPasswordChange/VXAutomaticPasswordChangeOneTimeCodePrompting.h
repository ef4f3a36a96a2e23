// What a manager of automatic password changes offers while a website asks it for a one-time
// code it cannot fill by itself: the account whose change waits for a code the user types,
// handing that code over, skipping the account, and noting that the user answered the
// notification that asked. A manager that never waits for a code need not offer it.
//
// Main queue only.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"

class VXAutomaticPasswordChangeOneTimeCodePrompting {
public:
    virtual ~VXAutomaticPasswordChangeOneTimeCodePrompting() = default;
    virtual std::optional<VXAccount> accountWaitingForManualOneTimeCode() const = 0;
    virtual void provideOneTimeCode(const std::string& code, const VXAccount& account) = 0;
    virtual void skipAccountWaitingForManualOneTimeCode(const VXAccount& account) = 0;
    virtual void noteUserRespondedToOneTimeCodeRequest() = 0;
};
