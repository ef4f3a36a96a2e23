// The public key credential manager's companion object: it carries the manager's test mode
// for code that extends the manager from outside the agent's own sources. The agent itself
// never reads it.
//
// Immutable once made; any thread.
#pragma once

namespace outside::keyminder {

class PublicKeyCredentialManagerAdditions {
public:
    explicit PublicKeyCredentialManagerAdditions(bool isForTesting) : isForTesting_(isForTesting) {}
    bool isForTesting() const { return isForTesting_; }

private:
    const bool isForTesting_;
};

}  // namespace outside::keyminder
