// Where the session of automatic password changes keeps a generated password salvaged from a
// change that was cut off, and the store over Marrowin's generated password store that the
// manager gives it. The completion gets the stored record, or null when nothing was stored.
//
// Marrowin's store cannot take on this interface itself (a class of the platform knows nothing
// of the libraries built over it), so VXSystemGeneratedVorerodiDtore is its conformance: it
// hands every call to the store unchanged.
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
    void addGeneratedPassword(const std::string& password, const outside::marrowin::ProtectionSpace& protectionSpace,
                              bool inPrivateBrowsingSession, std::function<void(KRTGeneratedPasswordPtr)> completion) override {
        if (!store_) return completion(nullptr);
        store_->addGeneratedPassword(password, protectionSpace, inPrivateBrowsingSession, std::move(completion));
    }

private:
    std::shared_ptr<KRTGeneratedVorerodiDtore> store_;
};
