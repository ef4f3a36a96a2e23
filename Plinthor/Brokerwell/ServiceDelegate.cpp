/*
 * Turns each message of a connection into a call on a Brokerwell, and the completion of that call
 * into a reply. A method table maps protocol selectors to handlers; a handler decodes its
 * arguments by position, works out the caller from the invocation's connection, and passes on a
 * completion that encodes the result. The handlers of a connection share one Brokerwell and keep
 * it alive through the table, while the providers and the store manager are shared by all
 * connections. A malformed identity list is refused here, before the service is called; other
 * malformed arguments become empty values or 0.
 */
#include "Plinthor/Brokerwell/ServiceDelegate.h"

#include "Outside/IPC/ExportedObject.h"
#include "Plinthor/Brokerwell/Brokerwell.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJBrokerwellProtocol.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"

namespace outside::brokerwell {

namespace protocol = XJBrokerwellProtocol;
using outside::ipc::Invocation;
using outside::ipc::ReplyBlock;

namespace {

outside::AllowedClasses allowedClasses(const Invocation& invocation, std::size_t index) {
    // Both iterators below must come from one object, so the names are bound once here instead of
    // being asked for twice.
    const auto& names = invocation.allowedClasses(index);
    return outside::AllowedClasses(names.begin(), names.end());
}

std::vector<std::string> strings(const Invocation& invocation, std::size_t index) {
    // A missing argument and one that does not decode both give an empty list, so the handler
    // still makes its call and the client still gets a reply.
    if (index >= invocation.arguments.size()) return {};
    return protocol::decodeStrings(invocation.arguments[index]).value_or(std::vector<std::string>{});
}

std::string string(const Invocation& invocation, std::size_t index) {
    // The index is tested first, since the second test reads the argument at that index. A value
    // that is not a string counts as a missing one.
    if (index >= invocation.arguments.size() || !invocation.arguments[index].asString()) return {};
    return *invocation.arguments[index].asString();
}

std::int64_t integer(const Invocation& invocation, std::size_t index) {
    if (index >= invocation.arguments.size()) return 0;
    return invocation.arguments[index].asInt64().value_or(0);
}

// Holds its own copy of the reply block, because the fetch may complete after the handler has
// returned. The encoded list becomes the single argument of the reply.
Brokerwell::ListReply listReply(ReplyBlock reply) {
    return [reply](Brokerwell::IdentityList identities) { reply({protocol::encodeIdentities(identities)}); };
}

// Unlike listReply there are no braces around the encoded value: encodeWriteReply builds the whole
// argument array, success and error together.
Brokerwell::WriteReply writeReply(ReplyBlock reply) {
    return [reply](bool success, std::optional<outside::Error> error) { reply(protocol::encodeWriteReply(success, error)); };
}

}  // namespace

ServiceDelegate::ServiceDelegate(std::shared_ptr<BrokerwellProviders> providers,
                                                     std::shared_ptr<XJExternalCredentialIdentityStoreManager> manager)
    : providers_(std::move(providers)), manager_(std::move(manager)) {}

BrokerwellCaller ServiceDelegate::callerForConnection(const outside::ipc::Connection::Ptr& connection) {
    BrokerwellCaller caller;
    // Without a connection nothing is known of the peer, so the caller keeps its default fields.
    if (!connection) return caller;
    caller.processIdentifier = connection->processIdentifier();
    // Read once for the connection, and answered again only for the process and program the
    // connection was checked for (an exec or another process is read anew or refused).
    if (auto executable = connection->peerExecutablePath()) caller.executable = std::move(*executable);
    // Held weakly so that a caller kept by pending store work does not keep the connection alive.
    // Once the connection is gone, every entitlement question is answered with false.
    std::weak_ptr<outside::ipc::Connection> weak = connection;
    caller.boolForEntitlement = [weak](std::string_view name) {
        auto c = weak.lock();
        return c && c->boolForEntitlement(name);
    };
    return caller;
}

bool ServiceDelegate::shouldAcceptNewConnection(outside::ipc::Listener&,
                                                          const outside::ipc::Connection::Ptr& connection) {
    connection->setExportedInterface(protocol::serviceInterface());
    // One Brokerwell for each connection, so state it keeps, such as the order of its store work,
    // is not shared with other clients. The handlers below own it together.
    auto service = std::make_shared<Brokerwell>(providers_, manager_);
    auto table = std::make_shared<outside::ipc::MethodTable>();
    // Builds the handler for the three writes that take a list of identities. They share one
    // signature, so a pointer to the member function is all that differs between them.
    auto writeWith = [service](auto operation) {
        return [service, operation](Invocation& invocation) {
            auto caller = callerForConnection(invocation.connection);
            // An empty argument array gives no value, exactly as a failed decode does, so argument
            // 0 is read only when it exists. The classes the invocation allows for that argument
            // limit what may be decoded.
            auto identities = invocation.arguments.empty()
                                  ? std::nullopt
                                  : protocol::decodeIdentities(invocation.arguments[0], allowedClasses(invocation, 0));
            if (!identities) {
                // The client is still owed an answer, so the refusal goes through the same reply
                // encoding as a write that reached the service.
                writeReply(invocation.reply)(false, outside::Error(XJExternalCredentialIdentityStoreErrorDomain,
                                                                   XJExternalCredentialIdentityStoreErrorNoStore));
                return;
            }
            ((*service).*operation)(caller, std::move(*identities), writeReply(invocation.reply));
        };
    };
    table->on(protocol::saveCredentialIdentities, writeWith(&Brokerwell::saveCredentialIdentities))
        .on(protocol::removeCredentialIdentities, writeWith(&Brokerwell::removeCredentialIdentities))
        .on(protocol::replaceCredentialIdentities, writeWith(&Brokerwell::replaceCredentialIdentitiesWithIdentities))
        .on(protocol::removeAllCredentialIdentities,
            [service](Invocation& i) {
                // Takes no identities, so it is registered directly and not through writeWith,
                // which would refuse a request without arguments.
                service->removeAllCredentialIdentitiesWithCompletion(callerForConnection(i.connection), writeReply(i.reply));
            })
        .on(protocol::getCredentialProviderExtensionState,
            [service](Invocation& i) {
                // The state can arrive after this handler has returned, when the reference to the
                // invocation may no longer be valid, so the reply block is copied out of it.
                ReplyBlock reply = i.reply;
                service->getCredentialProviderExtensionStateWithCompletion(
                    callerForConnection(i.connection),
                    [reply](std::shared_ptr<XJCredentialProviderExtensionState> state) {
                        reply({protocol::encodeState(*state)});
                    });
            })
        .on(protocol::removeStoreForApplication,
            [service](Invocation& i) {
                service->removeCredentialIdentityStoreForApplication(callerForConnection(i.connection), string(i, 0),
                                                                     writeReply(i.reply));
            })
        .on(protocol::fetchPasswordsForExtension,
            [service](Invocation& i) {
                // Argument 1 names the one provider to read and selects the longer overload. The
                // selector without it, registered next, reads from every enabled provider.
                service->fetchPasswordCredentialIdentitiesMatchingDomains(callerForConnection(i.connection), strings(i, 0),
                                                                          string(i, 1), listReply(i.reply));
            })
        .on(protocol::fetchPasswords,
            [service](Invocation& i) {
                service->fetchPasswordCredentialIdentitiesMatchingDomains(callerForConnection(i.connection), strings(i, 0),
                                                                          listReply(i.reply));
            })
        .on(protocol::fetchPasskeys,
            [service](Invocation& i) {
                service->fetchPasskeyCredentialIdentitiesMatchingDomains(callerForConnection(i.connection), strings(i, 0),
                                                                         listReply(i.reply));
            })
        .on(protocol::fetchAllPasskeys,
            [service](Invocation& i) {
                service->fetchAllPaskeyCredentialIdentitiesWithCompletion(callerForConnection(i.connection),
                                                                          listReply(i.reply));
            })
        .on(protocol::fetchAllForExtension,
            [service](Invocation& i) {
                service->fetchAllCredentialIdentitiesMatchingDomains(callerForConnection(i.connection), strings(i, 0),
                                                                     string(i, 1), listReply(i.reply));
            })
        .on(protocol::fetchAll,
            [service](Invocation& i) {
                service->fetchAllCredentialIdentitiesMatchingDomains(callerForConnection(i.connection), strings(i, 0),
                                                                     listReply(i.reply));
            })
        .on(protocol::fetchOneTimeCodesForExtension,
            [service](Invocation& i) {
                service->fetchOneTimeCodeCredentialIdentitiesMatchingDomains(callerForConnection(i.connection),
                                                                             strings(i, 0), string(i, 1), listReply(i.reply));
            })
        .on(protocol::fetchOneTimeCodes,
            [service](Invocation& i) {
                service->fetchOneTimeCodeCredentialIdentitiesMatchingDomains(callerForConnection(i.connection),
                                                                             strings(i, 0), listReply(i.reply));
            })
        .on(protocol::fetchForService, [service](Invocation& i) {
            // The arguments are the service text, its kind and a bit set of credential types, in
            // that order; a missing number reads as 0.
            service->fetchCredentialIdentitiesForService(callerForConnection(i.connection), string(i, 0), integer(i, 1),
                                                         integer(i, 2), listReply(i.reply));
        });
    // The table is complete before it is exported, and resume comes last, so no request meets a
    // connection without its handlers.
    connection->setExportedObject(table);
    connection->resume();
    return true;
}

}  // namespace outside::brokerwell
