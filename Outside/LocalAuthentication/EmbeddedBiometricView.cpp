/*
 * Keeps the view's sets of requested and enabled mechanism bits and answers each call through its
 * completion before returning.
 */
#include "Outside/LocalAuthentication/EmbeddedBiometricView.h"

namespace outside::auth {

void EmbeddedBiometricView::enableMechanism(unsigned set, Completion completion) {
    requested_ = set;
    // One refused bit refuses the whole set: password with biometry (2 | 4 = 6) enables nothing,
    // not even the password.
    if ((set & (MechanismBiometry | MechanismWatch)) != 0) {
        if (completion)
            completion(false, outside::Error::withDescription(std::string(kBiometricErrorDomain), kBiometricErrorNotAvailable,
                                                              "Biometric authentication is not available on this device."));
        return;
    }
    enabled_ |= set;
    if (completion) completion(true, std::nullopt);
}

void EmbeddedBiometricView::disableMechanism(unsigned set, Completion completion) {
    enabled_ &= ~set;
    if (completion) completion(true, std::nullopt);
}

}  // namespace outside::auth
