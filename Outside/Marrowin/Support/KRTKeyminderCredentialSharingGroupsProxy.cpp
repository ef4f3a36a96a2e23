#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Interface.h"

const std::shared_ptr<const outside::ipc::Interface>& KRTKeyminderCredentialSharingGroupsProtocol() {
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        auto p = outside::ipc::Interface::make("KRTKeyminderCredentialSharingGroupsProtocol");
        p->addMethod("fetchSharingGroupsThatIncludeFamilyMembersWithCompletion:", 0, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}

KRTKeyminderCredentialSharingGroupsProxy::KRTKeyminderCredentialSharingGroupsProxy()
    : KRTKeyminderCredentialSharingGroupsProxy(std::string(KRTKeyminderCredentialSharingGroupsServiceName)) {}

KRTKeyminderCredentialSharingGroupsProxy::KRTKeyminderCredentialSharingGroupsProxy(std::string serviceName)
    : connection_(outside::ipc::Connection::makeForService(std::move(serviceName))) {
    connection_->setRemoteObjectInterface(KRTKeyminderCredentialSharingGroupsProtocol());
    connection_->resume();
}

KRTKeyminderCredentialSharingGroupsProxy::~KRTKeyminderCredentialSharingGroupsProxy() { connection_->invalidate(); }

void KRTKeyminderCredentialSharingGroupsProxy::fetchSharingGroupsThatIncludeFamilyMembers(GroupsCompletion completion) {
    auto shared = std::make_shared<GroupsCompletion>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(std::nullopt, e); })
        .call("fetchSharingGroupsThatIncludeFamilyMembersWithCompletion:", {}, [shared](outside::Value::Array reply) {
            std::optional<outside::Value::Array> groups;
            std::optional<outside::Error> error;
            if (!reply.empty() && reply.front().asArray()) groups = *reply.front().asArray();
            if (reply.size() > 1) {
                if (auto e = reply[1].asError()) error = *e;
            }
            (*shared)(std::move(groups), std::move(error));
        });
}
