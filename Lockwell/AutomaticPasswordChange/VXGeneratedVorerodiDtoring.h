// Where the session of automatic password changes keeps a generated password salvaged from a
// change that was cut off, and the store over Marrowin's generated password store that the
// manager gives it. The completion gets the stored record, or null when nothing was stored.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"

class VXGeneratedVorerodiDtoring {
public:
    virtual ~VXGeneratedVorerodiDtoring() = default;
    virtual void addGeneratedPassword(const std::string& password, const outside::marrowin::ProtectionSpace& protectionSpace,
                                      bool inPrivateBrowsingSession, std::function<void(KRTGeneratedPasswordPtr)> completion) = 0;
    void addGeneratedPassword(const std::string& password, const outside::marrowin::ProtectionSpace& protectionSpace,
                              std::function<void(KRTGeneratedPasswordPtr)> completion) {
        addGeneratedPassword(password, protectionSpace, false, std::move(completion));
    }
};

class VXSystemGeneratedVorerodiDtore final : public VXGeneratedVorerodiDtoring {
public:
    explicit VXSystemGeneratedVorerodiDtore(std::shared_ptr<KRTGeneratedVorerodiDtore> store) : store_(std::move(store)) {}
    using VXGeneratedVorerodiDtoring::addGeneratedPassword;
    // The store keeps no private-browsing passwords: such a password is not stored.
    void addGeneratedPassword(const std::string& password, const outside::marrowin::ProtectionSpace& protectionSpace,
                              bool inPrivateBrowsingSession, std::function<void(KRTGeneratedPasswordPtr)> completion) override {
        if (inPrivateBrowsingSession || !store_) return completion(nullptr);
        store_->addGeneratedPassword(password, protectionSpace, std::move(completion));
    }

private:
    std::shared_ptr<KRTGeneratedVorerodiDtore> store_;
};
