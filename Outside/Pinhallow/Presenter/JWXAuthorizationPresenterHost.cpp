/*
 * Builds the one interface description shared by both ends of the presenter connection, and
 * decides when a delivered credential closes the sheet. Each selector is registered with its
 * argument count and whether it replies, and the two that carry credentials also get the list of
 * classes allowed there.
 */
#include "Outside/Pinhallow/Presenter/JWXAuthorizationPresenterHost.h"

#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"

bool credentialRequiresDismissalFromViewService(const std::shared_ptr<const JWXCredentialProtocol>& credential) { return credential != nullptr; }

std::shared_ptr<const outside::ipc::Interface> JWXAuthorizationPresenterHostInterface::ipcInterface() {
    // The static's initializer runs once even when several threads arrive together; later calls
    // share the same const object.
    static const std::shared_ptr<const outside::ipc::Interface> interface = [] {
        namespace s = JWXPresenterHostSelector;
        auto i = outside::ipc::Interface::make("JWXAuthorizationPresenterHostProtocol");
        std::vector<std::string> credentials;
        for (const auto& name : JWXCredentialProtocol::allowedClasses()) credentials.emplace_back(name);
        // The count leaves out the completion handler, which the flag stands for: error and
        // service make 2, and true adds the reply.
        i->addMethod(std::string(s::presentError), 2, true);
        i->addMethod(std::string(s::updateInterfaceWithLoginChoices), 1, false);
        i->addMethod(std::string(s::presentAuthorizationWithContext), 1, false);
        // Here the credential comes back through the completion, so the class list is set for
        // argument 0 of the reply, not of the call.
        i->addMethod(std::string(s::authorizationRequestInitiated), 2, true).setClasses(s::authorizationRequestInitiated, 0, credentials, true);
        i->addMethod(std::string(s::presentPINEntryInterface), 0, false);
        i->addMethod(std::string(s::presentNewPINEntryInterface), 1, false);
        i->addMethod(std::string(s::updateInterfaceForUserVisibleError), 1, false);
        // Here the credential is the call's own first argument.
        i->addMethod(std::string(s::authorizationRequestFinished), 2, true).setClasses(s::authorizationRequestFinished, 0, credentials);
        i->addMethod(std::string(s::validateUserEnteredPIN), 1, true);
        i->addMethod(std::string(s::didIgnorePINRequest), 0, false);
        i->addMethod(std::string(s::dismiss), 0, false);
        i->addMethod(std::string(s::cableClientWillConnect), 0, false);
        i->addMethod(std::string(s::cableClientWillAuthenticate), 0, false);
        return i;
    }();
    return interface;
}
