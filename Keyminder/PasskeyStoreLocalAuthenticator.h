// The passkey store as the web engine's local authenticator: its passkeys are the platform
// authenticator's credentials (the agent hands it to the panel at start-up).
#pragma once

#include <memory>

#include "Keyminder/WebAuthnPanel/WevLocalAuthenticator.h"

class KRTPasskeyStore;

namespace outside::keyminder {

// A relying party's passkeys as credential dictionaries, in the store's order; deleting a
// credential deletes each passkey with that identifier. The store's errors unchanged.
std::shared_ptr<wev::WevLocalAuthenticator> passkeyStoreLocalAuthenticator(std::shared_ptr<KRTPasskeyStore> store);

}  // namespace outside::keyminder
