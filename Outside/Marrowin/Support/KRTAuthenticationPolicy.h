// The authentication policy of the password manager: which ways of proving the owner's
// presence it accepts, as bits of the local authentication service's mechanisms
// (outside::auth::Mechanism). The owner's password always; biometry and a paired watch as well
// where the service offers them.
#pragma once

// `offeredMechanisms`: the mechanisms the caller's authentication context offers.
unsigned KRTAuthenticationPolicyForPasswordManager(unsigned offeredMechanisms);
