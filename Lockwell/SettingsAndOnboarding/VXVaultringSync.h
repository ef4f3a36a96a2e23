// Asking to turn vaultring sync on from the password manager's offers: the user's press is the
// consent. Sync goes on only for a user of the cloud service whose account lets it be switched
// on (else the answer is no and nothing changes); when it goes on, everyone who shows something
// that depends on it hears the sync status notice. The answer is whether sync is on afterwards.
//
// Any thread; the completion runs on the main queue, once.
#pragma once

#include <functional>

void VXRequestToTurnOnVaultringSync(std::function<void(bool)> completionHandler);
