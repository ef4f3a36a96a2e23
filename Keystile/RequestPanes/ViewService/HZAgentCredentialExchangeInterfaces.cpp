/*
 * Describes to the inter-process layer which calls each side of the credential exchange takes,
 * giving for each selector the number of arguments and whether a reply is expected. A completion
 * handler counts as the reply and not as an argument, so the numbers cannot be read off the
 * colons.
 */
#include "Keystile/RequestPanes/ViewService/HZAgentCredentialExchangeInterfaces.h"

namespace selector = HZAgentCredentialExchangeSelector;
using outside::ipc::Interface;

const std::shared_ptr<const Interface>& _HZAgentCredentialExchangeExporterInterface() {
    static const std::shared_ptr<const Interface> interface = [] {
        auto made = Interface::make("HZAgentCredentialExchangeExporterInterface");
        made->addMethod(std::string(selector::requestExportForCredentialProvider), 1, true);
        made->addMethod(std::string(selector::continueExportWithCredentials), 1, true);
        return made;
    }();
    return interface;
}

const std::shared_ptr<const Interface>& _HZAgentCredentialExchangeImporterInterface() {
    static const std::shared_ptr<const Interface> interface = [] {
        auto made = Interface::make("HZAgentCredentialExchangeImporterInterface");
        made->addMethod(std::string(selector::importCredentialsWithToken), 1, true);
        return made;
    }();
    return interface;
}

const std::shared_ptr<const Interface>& _HZAgentCredentialExchangeViewServiceInterface() {
    static const std::shared_ptr<const Interface> interface = [] {
        auto made = Interface::make("HZAgentCredentialExchangeViewServiceInterface");
        made->addMethod(std::string(selector::didSelectImporterApplicationIdentifier), 1, true);
        // The one colon here is the reply block, hence no arguments and a reply.
        made->addMethod(std::string(selector::getExportedCredentialData), 0, true);
        // Here the one colon is a real argument, the token, and nothing is sent back.
        made->addMethod(std::string(selector::setTokenForImport), 1, false);
        made->addMethod(std::string(selector::cancelCurrentOperation), 0, false);
        return made;
    }();
    return interface;
}
