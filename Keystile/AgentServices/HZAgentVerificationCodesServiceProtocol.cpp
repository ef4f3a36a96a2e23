/*
 * Describes the messages of the verification codes service to the connection layer, one interface
 * for each direction plus the one the agent exports. Each function builds its interface on the
 * first call in a function-local static, which C++ initialises once even when threads race, and
 * the reference it returns stays valid until the process exits.
 */
#include "Keystile/AgentServices/HZAgentVerificationCodesServiceProtocol.h"

#include "Keystile/AgentServices/HZOneTimeCodesStreamOptions.h"

namespace sel = HZVerificationCodesSelector;

const std::shared_ptr<const outside::ipc::Interface>& HZAgentDeliveredVerificationCodesServiceProtocol() {
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        // The options class is registered before its name is allowed as an argument class below.
        HZOneTimeCodesStreamOptions::registerClass();
        auto p = outside::ipc::Interface::make("HZAgentDeliveredVerificationCodesServiceProtocol");
        // The counts leave out the completion handler: one argument for the stream options, two
        // for a code and its user-interaction flag.
        p->addMethod(std::string(sel::registerForOneTimeCodesStream), 1, true)
            .setClasses(sel::registerForOneTimeCodesStream, 0, {std::string(HZOneTimeCodesStreamOptions::className)})
            .addMethod(std::string(sel::consumeRawCode), 2, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}

const std::shared_ptr<const outside::ipc::Interface>& HZAgentVerificationCodesServiceProtocol() {
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        auto p = outside::ipc::Interface::make("HZAgentVerificationCodesServiceProtocol");
        // Adopting builds the other interface first if nobody has asked for it yet.
        p->adopt(*HZAgentDeliveredVerificationCodesServiceProtocol());
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}

const std::shared_ptr<const outside::ipc::Interface>& HZAgentDeliveredVerificationCodesClientProtocol() {
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        auto p = outside::ipc::Interface::make("HZAgentDeliveredVerificationCodesClientProtocol");
        p->addMethod(std::string(sel::receiveRawCode), 1, true)
            .addMethod(std::string(sel::receivePing), 0, true)
            .addMethod(std::string(sel::performDisconnect), 0, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}
