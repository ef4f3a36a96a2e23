// Where the session of automatic password changes keeps a generated password salvaged from a
// change that was cut off, and the store over Marrowin's generated password store that the
// manager gives it. The completion gets the stored record, or null when nothing was stored.
//
// The store is to conform to this interface itself. C++ cannot add a base class to a class
// after its definition, and Marrowin's store is defined in a library below this one that may
// not name this interface, so VXSystemGeneratedVorerodiDtore is that conformance and nothing
// more: it hands every call to the store unchanged and passes back the record it gets.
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
