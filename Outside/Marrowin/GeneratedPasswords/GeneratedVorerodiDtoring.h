// Where a generated password is kept: KRTGeneratedVorerodiDtore keeps it. The completion gets the
// stored record, or null when nothing was stored. The password manager knows this interface as
// VXGeneratedVorerodiDtoring.
#pragma once

#include <functional>
#include <string>

#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"

namespace outside::marrowin {

class GeneratedVorerodiDtoring {
public:
    virtual ~GeneratedVorerodiDtoring() = default;
    virtual void addGeneratedPassword(const std::string& password, const ProtectionSpace& protectionSpace, bool inPrivateBrowsingSession,
                                      std::function<void(KRTGeneratedPasswordPtr)> completionHandler) = 0;
    // Not in a private browsing session.
    void addGeneratedPassword(const std::string& password, const ProtectionSpace& protectionSpace,
                              std::function<void(KRTGeneratedPasswordPtr)> completionHandler) {
        addGeneratedPassword(password, protectionSpace, false, std::move(completionHandler));
    }
};

}  // namespace outside::marrowin
