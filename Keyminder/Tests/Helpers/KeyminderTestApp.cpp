// A test app of the end-to-end tests: it asks the authorization API for a passkey
// registration or assertion (the agent starts on demand behind it) and prints the outcome as
// one JSON line: {"ok": true, ...hex fields...} or {"ok": false, "domain": ..., "code": ...}.
//
//   KeyminderTestApp register <rp> <user handle hex> <challenge hex>
//   KeyminderTestApp assert <rp> <challenge hex> [proxied-app-identifier]
//   KeyminderTestApp view-service <register|assert> ...
//       the same through the authorization view service in this process, the person
//       taking the first choice its panel lists; the outcome also names the panel's choices
//       ("panelChoices")
//   KeyminderTestApp autofill-cancel <rp> <challenge hex>
//   KeyminderTestApp recovery-save <volume> <serial> <key>   -> {"ok": ...}
//   KeyminderTestApp recovery-fetch <volume> <serial>        -> {"ok": ..., "recoveryKey": ...}
//   KeyminderTestApp recovery-list <serial>                  -> {"ok": ..., "recoveryKeys": [...]}
//   KeyminderTestApp recovery-delete <volume> <serial>       -> {"ok": ...}
//   KeyminderTestApp sharing-count                           -> {"ok": ..., "count": n}
//   KeyminderTestApp sharing-update <group id> <name>        -> {"ok": ...}
//   KeyminderTestApp sharing-leave <group id>                -> {"ok": ...}
//   KeyminderTestApp sharing-recently-deleted                -> {"ok": ..., "notified": bool}
//   KeyminderTestApp request <register|assert> <rp> <challenge hex> <flags> [fifo]
//       a request straight through the agent proxy; flags (comma-separated, "-" for none):
//       "security-key" asks for a security key instead of a platform passkey, "test" sends
//       test options, "cancel" cancels once the sheet says on the fifo that it is up, "verify"
//       requires user verification.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationController.h"
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialResults.h"
#include "Keystile/RequestPanes/ViewService/HZAuthorizationServiceHost.h"
#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

using outside::Data;
using outside::Value;

namespace {

// The names of the choices the view service's panel listed, when it showed.
std::optional<Value::Array> gPanelChoices;

void print(Value::Dictionary fields) {
    if (gPanelChoices) fields["panelChoices"] = Value(*gPanelChoices);
    auto text = outside::json::encode(Value(std::move(fields)));
    std::cout << (text ? *text : std::string("{\"ok\": false}")) << std::endl;
}

void printError(const outside::Error& error) {
    Value::Dictionary d;
    d["ok"] = Value(false);
    d["domain"] = Value(error.domain);
    d["code"] = Value(error.code);
    d["description"] = Value(error.debugDescription());
    print(std::move(d));
}

std::string hex(const std::optional<Data>& bytes) { return bytes ? outside::hexEncode(*bytes) : std::string(); }

struct Delegate : HZAuthorizationControllerDelegate {
    void authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&, const std::shared_ptr<HZAuthorization>& a) override {
        Value::Dictionary d;
        d["ok"] = Value(true);
        auto credential = a->credential();
        if (auto r = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialRegistration>(credential)) {
            d["credentialID"] = Value(hex(r->credentialID()));
            d["attestationObject"] = Value(hex(r->rawAttestationObject()));
            d["clientDataJSON"] = Value(hex(r->rawClientDataJSON()));
        } else if (auto s = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialAssertion>(credential)) {
            d["credentialID"] = Value(hex(s->credentialID()));
            d["authenticatorData"] = Value(hex(s->rawAuthenticatorData()));
            d["signature"] = Value(hex(s->signature()));
            d["clientDataJSON"] = Value(hex(s->rawClientDataJSON()));
            d["userHandle"] = Value(hex(s->userID()));
        }
        print(std::move(d));
        outside::dispatch::stopMain(0);
    }
    void authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error& e) override {
        printError(e);
        outside::dispatch::stopMain(0);
    }
};

struct Anchor : HZAuthorizationControllerPresentationContextProviding {
    JWXPresentationAnchorRef presentationAnchorForAuthorizationController(HZAuthorizationController&) override {
        return std::make_shared<JWXPresentationAnchor>(JWXPresentationAnchor{"0x1", "Keyminder test app"});
    }
};

// Stands where the person is at the view service's panel: once the panel shows, the first
// choice it lists is taken, as its Continue takes the selected one, and the panel then
// completes with what the agent gave for it.
void pickOnPanel() {
    outside::dispatch::Queue::main()->after(std::chrono::milliseconds(50), [] {
        auto service = HZAuthorizationServiceHost::current().get();
        auto panel = service ? std::dynamic_pointer_cast<VXAuthorizationViewController>(service->authorizationViewController()) : nullptr;
        if (!panel || !service->isPresenting(panel)) return pickOnPanel();
        const auto choices = panel->presentationContext().loginChoices;
        gPanelChoices = Value::Array{};
        for (const auto& choice : choices)
            if (auto passkey = std::dynamic_pointer_cast<const JWXPlatformPublicKeyCredentialLoginChoice>(choice)) gPanelChoices->push_back(Value(passkey->userVisibleName()));
        if (choices.empty()) return;
        service->authorizationViewControllerDidRequestCredentialForLoginChoice(
            *panel, choices.front(), nullptr, [service, panel](std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
                outside::dispatch::Queue::main()->async([service, panel, credential, error] {
                    service->authorizationViewControllerDidCompleteWithCredential(*panel, credential, error);
                });
            });
    });
}

Data fromHex(const char* text) { return outside::hexDecode(text).valueOr(Data{}); }

void printOutcome(std::optional<outside::Error> error) {
    if (error) printError(*error);
    else print({{"ok", Value(true)}});
    outside::dispatch::stopMain(0);
}

// The agent's sharing-groups service, started on demand like its main one.
int sharingGroups(int argc, char** argv) {
    const std::string command = argv[1];
    KRTKeyminderCredentialSharingGroupsProxy groups;
    if (command == "sharing-count") {
        groups.fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion([](std::optional<std::uint64_t> count, std::optional<outside::Error> error) {
            if (error || !count) return printOutcome(error.value_or(outside::Error("KeyminderTestApp", 1)));
            print({{"ok", Value(true)}, {"count", Value(static_cast<std::int64_t>(*count))}});
            outside::dispatch::stopMain(0);
        });
    } else if (command == "sharing-update" && argc >= 4) {
        Value::Dictionary group{{"groupID", Value(argv[2])}, {"displayName", Value(argv[3])}};
        Value::Dictionary info{{"updateType", Value(std::int64_t(0))}, {"updatedGroup", Value(std::move(group))}};
        groups.groupsUpdatedWithInfos({Value(std::move(info))}, false, printOutcome);
    } else if (command == "sharing-recently-deleted") {
        groups.notifyUserAboutSharedSavedAccountsInRecentlyDeleted([](bool notified, std::optional<outside::Error> error) {
            if (error) return printOutcome(error);
            print({{"ok", Value(true)}, {"notified", Value(notified)}});
            outside::dispatch::stopMain(0);
        });
    } else if (command == "sharing-leave" && argc >= 3) {
        groups.leaveGroupWithID(argv[2], printOutcome);
    } else {
        return 2;
    }
    return outside::dispatch::runMain();
}

void printCredential(const std::shared_ptr<JWXCredentialProtocol>& credential) {
    Value::Dictionary d;
    d["ok"] = Value(true);
    if (auto r = std::dynamic_pointer_cast<JWXPublicKeyCredentialRegistration>(credential)) {
        d["credentialID"] = Value(outside::hexEncode(r->credentialID));
        d["attestationObject"] = Value(outside::hexEncode(r->attestationObject));
        d["clientDataJSON"] = Value(outside::hexEncode(r->rawClientDataJSON.value_or(outside::Data{})));
    } else if (auto a = std::dynamic_pointer_cast<JWXPublicKeyCredentialAssertion>(credential)) {
        d["credentialID"] = Value(outside::hexEncode(a->credentialID));
        d["authenticatorData"] = Value(outside::hexEncode(a->authenticatorData));
        d["signature"] = Value(outside::hexEncode(a->signature));
        d["clientDataJSON"] = Value(outside::hexEncode(a->rawClientDataJSON));
        d["userHandle"] = Value(outside::hexEncode(a->userHandle));
    }
    print(std::move(d));
}

// One request through the agent proxy, as a browser or an app that builds its own client data.
int request(int argc, char** argv) {
    if (argc < 6) return 2;
    const std::string kind = argv[2];
    const std::string rp = argv[3];
    const Data challenge = fromHex(argv[4]);
    const std::string flags = argv[5];
    auto has = [&](const char* flag) { return ("," + flags + ",").find("," + std::string(flag) + ",") != std::string::npos; };
    const bool securityKey = has("security-key");
    const bool registering = kind == "register";
    const std::string origin = "https://" + rp;
    const std::string json = std::string("{\"type\":\"") + (registering ? "webauthn.create" : "webauthn.get") + "\",\"challenge\":\"" +
                             outside::base64URLEncode(challenge) + "\",\"origin\":\"" + origin + "\"}";
    const Data clientDataJSON(json.begin(), json.end());

    std::uint64_t types = 0;
    if (registering) types = securityKey ? JWXCredentialRequestContext::kSecurityKeyRegistration : JWXCredentialRequestContext::kPlatformRegistration;
    else types = securityKey ? JWXCredentialRequestContext::kSecurityKeyAssertion : JWXCredentialRequestContext::kPlatformAssertion;
    auto context = std::make_shared<JWXCredentialRequestContext>(types);
    context->relyingPartyIdentifier = rp;
    if (registering) {
        auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
        options->challenge = challenge;
        options->clientDataJSON = clientDataJSON;
        options->origin = origin;
        options->relyingPartyIdentifier = rp;
        options->userName = "alice";
        options->userIdentifier = Data{0x0a, 0x11, 0xce};
        options->supportedAlgorithmIdentifiers = {-7};
        if (has("verify")) options->userVerificationPreference = "required";
        (securityKey ? context->securityKeyCredentialCreationOptions : context->platformKeyCredentialCreationOptions) = options;
    } else {
        auto options = JWXPublicKeyCredentialAssertionOptions::withClientDataJSON(
            securityKey ? JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey : JWXPublicKeyCredentialAssertionOptions::kKindPlatform, rp,
            clientDataJSON, has("verify") ? std::optional<std::string>("required") : std::nullopt, std::nullopt, origin);
        (securityKey ? context->securityKeyCredentialAssertionOptions : context->platformKeyCredentialAssertionOptions) = options;
    }
    if (has("test")) context->testOptions = std::make_shared<JWXCredentialRequestTestOptions>();

    auto proxy = std::make_shared<JWXAgentProxy>();
    proxy->performSilentAuthorizationRequestsForContext(*context, [](std::shared_ptr<JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
        if (credential) printCredential(credential);
        else printError(error.value_or(outside::Error("KeyminderTestApp", 1)));
        outside::dispatch::stopMain(0);
    });
    if (has("cancel") && argc >= 7) {
        // The sheet writes one line to the fifo once it is up; then the request is cancelled.
        std::thread([proxy, fifo = std::string(argv[6])] {
            std::string line;
            std::ifstream in(fifo);
            std::getline(in, line);
            proxy->cancelCurrentRequest();
        }).detach();
    }
    return outside::dispatch::runMain();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]).rfind("sharing-", 0) == 0) return sharingGroups(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "request") return request(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "view-service") {
        HZAuthorizationServiceHost::install();
        pickOnPanel();
        --argc;
        ++argv;
    }
    if (argc < 3) return 2;
    const std::string command = argv[1];
    // Every command but the recovery-key list names at least two arguments.
    if (argc < 4 && command != "recovery-list") return 2;
    const std::string rp = argv[2];
    auto delegate = std::make_shared<Delegate>();
    auto anchor = std::make_shared<Anchor>();
    std::shared_ptr<HZAuthorizationController> controller;
    std::shared_ptr<JWXAgentProxy> proxy;

    if (command == "autofill-cancel") {
        // An AutoFill request waits for a pick on the page; cancelling it must end the wait.
        auto context = std::make_shared<JWXCredentialRequestContext>(JWXCredentialRequestContext::kPlatformAssertion);
        context->relyingPartyIdentifier = rp;
        context->requestStyle = 1;
        context->platformKeyCredentialAssertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
            JWXPublicKeyCredentialAssertionOptions::kKindPlatform, rp, fromHex(argv[3]), std::nullopt, std::nullopt);
        proxy = std::make_shared<JWXAgentProxy>();
        proxy->performAutoFillAuthorizationRequestsForContext(*context, [](std::shared_ptr<JWXCredentialProtocol>, std::optional<outside::Error> error) {
            if (error) printError(*error);
            else print({{"ok", Value(true)}});
            outside::dispatch::stopMain(0);
        });
        // The cancellation goes out on the same connection after the request, so the agent
        // sees it second and ends the waiting request.
        proxy->cancelCurrentRequest();
        return outside::dispatch::runMain();
    }

    if (command.rfind("recovery-", 0) == 0) {
        // The agent's recovery-key service, started on demand like its main one.
        KRTDiskwardRecoveryKeyListenerProxy recoveryKeys;
        if (command == "recovery-save") {
            if (argc < 5) return 2;
            KRTDiskwardRecoveryKeySaveRequest request;
            request.volumeID = argv[2];
            request.serialNumber = argv[3];
            request.recoveryKey = argv[4];
            recoveryKeys.saveRecoveryKeyWithRequest(request, printOutcome);
        } else if (command == "recovery-delete") {
            if (argc < 4) return 2;
            recoveryKeys.deleteRecoveryKeyForVolumeID(argv[2], argv[3], printOutcome);
        } else if (command == "recovery-list") {
            recoveryKeys.recoveryKeysForSerialNumber(argv[2], [](std::optional<std::vector<KRTDiskwardRecoveryKey>> keys,
                                                                 std::optional<outside::Error> error) {
                if (error) printError(*error);
                Value::Array found;
                for (const auto& key : keys.value_or(std::vector<KRTDiskwardRecoveryKey>{})) found.push_back(Value(key.recoveryKey.value_or("")));
                if (!error) print({{"ok", Value(true)}, {"recoveryKeys", Value(std::move(found))}});
                outside::dispatch::stopMain(0);
            });
        } else {
            recoveryKeys.recoveryKeyForVolumeID(argv[2], argv[3], [](std::optional<KRTDiskwardRecoveryKey> key, std::optional<outside::Error> error) {
                if (error) printError(*error);
                else print({{"ok", Value(true)}, {"recoveryKey", Value(key && key->recoveryKey ? *key->recoveryKey : std::string())}});
                outside::dispatch::stopMain(0);
            });
        }
        return outside::dispatch::runMain();
    }

    auto provider = std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>(rp);
    if (command == "register" && argc >= 5) {
        controller = HZAuthorizationController::make({provider->createCredentialRegistrationRequestWithChallenge(fromHex(argv[4]), "alice", fromHex(argv[3]))});
    } else if (command == "assert") {
        controller = HZAuthorizationController::make({provider->createCredentialAssertionRequestWithChallenge(fromHex(argv[3]))});
        if (argc >= 5) controller->setProxiedAppIdentifier(std::string(argv[4]));
    } else {
        return 2;
    }
    controller->setDelegate(delegate);
    controller->setPresentationContextProvider(anchor);
    outside::dispatch::Queue::main()->async([controller] { controller->performRequests(); });
    return outside::dispatch::runMain();
}
