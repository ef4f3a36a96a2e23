// The agent listener's panel ceremonies over the public key credential manager: a request for
// a security key (assertion or registration), or one carrying test options, becomes an
// operation of the manager, whose candidates go to the listener for the person to pick and
// whose one outcome goes back as the request's answer.
//
// Each ceremony has its own delegate, kept here until the manager reports the end. A security
// key's PIN request goes to the listener, which asks the person; a refused PIN ends the
// ceremony as cancelled. A request to set a new PIN is refused: that belongs to the key's
// own management, not to signing in.
//
// Thread-safe: begin() and cancel() may come from any thread; the manager's callbacks arrive
// on the main queue or on the shared pool, and nothing here calls back into the manager from
// inside one of them.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "Keyminder/PinhallowAgent/PanelCeremonies.h"

namespace outside::keyminder {

class PublicKeyCredentialManager;

class AgentPanelCeremonies final : public agent::PanelCeremonies, public std::enable_shared_from_this<AgentPanelCeremonies> {
public:
    explicit AgentPanelCeremonies(std::shared_ptr<PublicKeyCredentialManager> manager);
    ~AgentPanelCeremonies() override;

    Result<UUID> begin(std::shared_ptr<const JWXCredentialRequestContext> context, std::string clientApplicationIdentifier,
                       std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions, Events events) override;
    void cancel(const UUID& operation, Error error) override;

    // Ceremonies begun and not yet reported.
    std::size_t runningCount() const;

    class Delegate;

private:
    void finished(const Delegate& delegate);

    std::shared_ptr<PublicKeyCredentialManager> manager_;
    mutable std::mutex mutex_;
    std::map<const Delegate*, std::shared_ptr<Delegate>> delegates_;
};

}  // namespace outside::keyminder
