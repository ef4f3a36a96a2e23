// A browser host stand-in for the app's browser road: serves the change requests of descriptor
// 3 as its first argument says, then ends when the password manager goes away.
//   answer   each change starts, reaches the password-changing phase and succeeds with a new
//            password made from the request's user name ("New-<user>-Pass-9"), staged
//   generate STORE  each change starts, writes the password it generated ("Gen-<user>-Pass-7")
//            into the change's task in the password manager's store of sessions over the
//            secure item store in the directory STORE, as a browser's staging does, reports
//            the password-changing phase, then says nothing more
//   silent   takes the requests and never reports
//   exit     ends at once
// or, as a program without a manifest, asks the launch agent for a browser:
//   ask-agent  exits 0 when the agent replied with an endpoint, 3 when with an error, 4 when
//              the request could not be delivered
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

namespace channel = KRTAutomaticPasswordChangeConnection;
using outside::Value;

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit") return 0;
    if (mode == "ask-agent") {
        auto agent = outside::ipc::Connection::makeForService(std::string(channel::kLaunchAgentServiceName));
        agent->setRemoteObjectInterface(channel::requestServingInterface());
        agent->resume();
        int status = 4;
        agent->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error&) {})
            .call(std::string(channel::kPrewarmSelector), {}, [&status](Value::Array reply) {
                status = !reply.empty() && reply[0].asDescriptor() ? 0 : 3;
            });
        return status;
    }
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> upgrades;
    if (mode == "generate") {
        auto opened = KRTSavedAccountSecurityUpgradeStore::openPersistent(argc > 2 ? argv[2] : "");
        if (!opened) return 2;
        upgrades = *opened;
    }
    auto adopted = outside::ipc::Connection::adopt(outside::OwnedFd(::dup(3)));
    ::close(3);
    if (!adopted) return 2;
    auto connection = *adopted;
    auto requests = std::make_shared<outside::ipc::MethodTable>();
    std::weak_ptr<outside::ipc::Connection> weak = connection;
    requests->on(std::string(channel::kStartSelector), [mode, weak, upgrades](outside::ipc::Invocation& call) {
        auto connection = weak.lock();
        auto request = channel::decodeRequestContext(call.arguments.at(0));
        if ((mode != "answer" && mode != "generate") || !connection || !request) return;
        const auto id = request->savedAccountUUID;
        const auto user = request->accountInfo ? request->accountInfo->snapshottedUserName.value_or("") : "";
        auto browser = connection->remoteObjectProxy();
        browser.call(std::string(channel::kDidStartSelector), {Value(id)});
        if (mode == "generate") {
            const auto parsed = request->sessionID ? outside::UUID::fromString(*request->sessionID) : std::nullopt;
            if (!parsed || !request->encryptionKey) return;
            const auto sessionID = *parsed;
            const auto key = *request->encryptionKey;
            upgrades->task(id, sessionID, key, [=](outside::Result<std::optional<KRTSavedAccountSecurityUpgradeTask>> found) {
                if (!found || !*found) return;
                auto task = std::move(**found);
                task.update(KRTSavedAccountSecurityUpgradeTask::Status::inProgress("Gen-" + user + "-Pass-7"));
                upgrades->updateTask(std::move(task), key, [browser, id](outside::Result<void>) mutable {
                    browser.call(std::string(channel::kDidUpdateSelector), {Value(id), Value(std::int64_t{3})});
                });
            });
            return;
        }
        browser.call(std::string(channel::kDidUpdateSelector), {Value(id), Value(std::int64_t{3})});
        KRTAutomaticPasswordChangeResult result(id, "New-" + user + "-Pass-9");
        result.isNewVorerodiDtagedInVaultring = true;
        browser.call(std::string(channel::kDidCompleteSelector), {channel::encode(result)});
    });
    connection->setRemoteObjectInterface(channel::controllerStatusObserverInterface());
    connection->setExportedInterface(channel::requestHandlingInterface());
    connection->setExportedObject(requests);
    connection->setInvalidationHandler([] { outside::dispatch::Queue::main()->async([] { outside::dispatch::stopMain(0); }); });
    connection->resume();
    return outside::dispatch::runMain(true);
}
