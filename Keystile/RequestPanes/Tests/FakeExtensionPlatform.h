// A stand-in for the platform's extension machinery in tests of the provider extension
// controllers: requests begin when the test connects them, each has a host context, the
// extension's remote object records what it was sent, and ending the extension's process
// shows as the request's interruption, as the request host reports it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/RequestPanes/HZExtensionViewController.h"

namespace keystile_testing {

using outside::desktop::Extension;
using outside::desktop::ExtensionPtr;

// Lets a test play the platform's part by hand: the machinery built here queues each start instead
// of running it, and connect later runs the queued handler with an id the test picks. From then on
// that id is the key: it selects the host context, and it is what gets recorded and passed to the
// extension as interrupted when the process is ended. Operations sent to the extension end in one
// shared recorder, which notes the name and holds any completion without calling it. A test
// therefore starts a request, connects it, looks at what was sent, and runs a held completion
// itself when the extension should answer.
inline ExtensionPtr makeExtension(outside::Value::Dictionary entitlements = {}, std::filesystem::path program = {},
                                  std::optional<outside::desktop::BundleRecord> containingApp = std::nullopt) {
    outside::desktop::BundleRecord record;
    record.kind = outside::desktop::BundleRecordKind::ApplicationExtension;
    record.bundleIdentifier = "com.example.Vault.AutoFill";
    record.entitlements = std::move(entitlements);
    record.executable = std::move(program);
    // The weak pointer is empty, so locking it yields null: the extension has no registry behind
    // it.
    return std::make_shared<Extension>(record, std::move(containingApp), std::weak_ptr<outside::desktop::ExtensionRegistry>{});
}

// Records every operation by its name.
struct Remote : _HZCredentialProviderExtensionContextProtocol {
    std::vector<std::string> sent;
    // Only non-empty completions are kept, so positions here need not match those in sent. After
    // provideCredentialWithoutUserInteractionForRequest and then
    // prepareInterfaceToProvideCredentialForRequest, sent holds two names, but the one completion
    // is at index 0.
    std::vector<Completion> completions;
    // Holds the request of the latest operation that carried one. Operations without a request
    // leave it alone, so it can be older than the last name in sent.
    std::shared_ptr<const HZCredentialRequest> request;
    std::shared_ptr<const HZPasskeyCredentialRequestParameters> requestParameters;
    void keep(const char* name, Completion completion = nullptr) {
        sent.emplace_back(name);
        if (completion) completions.push_back(std::move(completion));
    }
    void prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList, Completion c) override {
        keep("prepareCredentialListForServiceIdentifiers:completionHandler:", std::move(c));
    }
    void prepareOneTimeCodeCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList, Completion c) override {
        keep("prepareOneTimeCodeCredentialListForServiceIdentifiers:completionHandler:", std::move(c));
    }
    // The recorded name is what tells this overload from the one without request parameters.
    void prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList, std::shared_ptr<const HZPasskeyCredentialRequestParameters> p,
                                                    Completion c) override {
        requestParameters = std::move(p);
        keep("prepareCredentialListForServiceIdentifiers:requestParameters:completionHandler:", std::move(c));
    }
    void provideCredentialWithoutUserInteractionForRequest(std::shared_ptr<const HZCredentialRequest> r) override {
        request = std::move(r);
        keep("provideCredentialWithoutUserInteractionForRequest:");
    }
    void prepareInterfaceToProvideCredentialForRequest(std::shared_ptr<const HZCredentialRequest> r, Completion c) override {
        request = std::move(r);
        keep("prepareInterfaceToProvideCredentialForRequest:completionHandler:", std::move(c));
    }
    void prepareInterfaceForPasskeyRegistration(std::shared_ptr<const HZCredentialRequest> r, Completion c) override {
        request = std::move(r);
        keep("prepareInterfaceForPasskeyRegistration:completionHandler:", std::move(c));
    }
    void prepareInterfaceForExtensionConfiguration() override { keep("prepareInterfaceForExtensionConfiguration"); }
    void performPasskeyRegistrationWithoutUserInteractionIfPossible(std::shared_ptr<const HZPasskeyCredentialRequest> r) override {
        request = std::move(r);
        keep("performPasskeyRegistrationWithoutUserInteractionIfPossible:");
    }
    // The report operations drop their arguments and have no completion, so a test sees only that
    // they were called, and in what order.
    void reportPublicKeyCredentialUpdateForRelyingParty(std::string, outside::Data, std::string) override {
        keep("reportPublicKeyCredentialUpdateForRelyingParty:userHandle:newName:");
    }
    void reportUnknownPublicKeyCredentialForRelyingParty(std::string, outside::Data) override {
        keep("reportUnknownPublicKeyCredentialForRelyingParty:credentialID:");
    }
    void reportAllAcceptedPublicKeyCredentialsForRelyingParty(std::string, outside::Data, std::vector<outside::Data>) override {
        keep("reportAllAcceptedPublicKeyCredentialsForRelyingParty:userHandle:acceptedCredentialIDs:");
    }
    void reportUnusedPasswordCredentialForDomain(std::string, std::string) override {
        keep("reportUnusedPasswordCredentialForDomain:username:");
    }
};

struct FakePlatform {
    // A slot stays in place after its handler has run, so indexes hold steady: after connect(0,
    // ...), the second start is still at index 1.
    std::vector<_HZExtensionViewController::InstantiationHandler> pending;
    std::map<std::string, std::shared_ptr<_HZCredentialProviderExtensionHostContext>> contexts;
    // Shared by all requests, so operations for different ids land in the same list.
    std::shared_ptr<Remote> remote = std::make_shared<Remote>();
    std::vector<std::string> ended;

    // The callbacks capture this, so the platform must stay at its address and outlive every copy
    // of the machinery.
    _HZExtensionViewController::Machinery machinery() {
        _HZExtensionViewController::Machinery m;
        m.instantiateViewController = [this](const ExtensionPtr&, auto handler) { pending.push_back(std::move(handler)); };
        m.hostContextForRequest = [this](const ExtensionPtr&, const std::string& id) {
            // The reference matters: a first lookup inserts a null entry, and the assignment below
            // fills it in the map, so later lookups with the same id get the same context.
            auto& context = contexts[id];
            if (!context) context = std::make_shared<_HZCredentialProviderExtensionHostContext>();
            return context;
        };
        m.remoteObjectForRequest = [this](const ExtensionPtr&, const std::string&) { return remote; };
        m.endExtensionProcess = [this](const ExtensionPtr& extension, const std::string& id) {
            // Recorded before the interruption is delivered, so code that runs in response already
            // finds the id here.
            ended.push_back(id);
            extension->requestInterrupted(id);
        };
        return m;
    }
    // An index past the end throws from at(). Each index can be connected once, as its slot is
    // left empty. The handler is moved to a local first, so a new start made while it runs may
    // grow pending without disturbing it.
    void connect(std::size_t index, const std::string& id) {
        // The platform lets go of the callback once it has run, as it does of the controller.
        auto handler = std::exchange(pending.at(index), nullptr);
        handler(id, std::make_shared<HZExtensionRemoteViewController>(), std::nullopt);
    }
};

}  // namespace keystile_testing
