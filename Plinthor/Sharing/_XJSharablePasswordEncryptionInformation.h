// What travels for a sharable password: its ciphertext and the persistent reference of the
// device-held private key that decrypts it. A plain value.
#pragma once

#include "Outside/Base/Value.h"

class _XJSharablePasswordEncryptionInformation {
public:
    _XJSharablePasswordEncryptionInformation(outside::Data encryptedPasswordData, outside::Data encryptionKeyReference)
        : encryptedPasswordData_(std::move(encryptedPasswordData)), encryptionKeyReference_(std::move(encryptionKeyReference)) {}

    const outside::Data& encryptedPasswordData() const { return encryptedPasswordData_; }
    const outside::Data& encryptionKeyReference() const { return encryptionKeyReference_; }

private:
    outside::Data encryptedPasswordData_;
    outside::Data encryptionKeyReference_;
};
