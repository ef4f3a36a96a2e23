/*
 * Carries web sign-in sessions between the apps that ask for them and the browser that performs
 * them, both served by one hosted service. An app's begin call is unpacked into a request and
 * queued on the request server, whose delegate calls wake the browser by an event or, if nobody
 * handles it, start it as a child process. The browser then connects an endpoint and sends back
 * results, and the server's completion handler replies to the app. The owners_ map ties each
 * session identifier to the process that began it, and connections count as the browser's by their
 * executable file. Callbacks hold the object weakly, so it must be owned by a shared_ptr.
 */
#include "Hosts/LaunchAgent/LaunchAgentAuthenticationSessions.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionWebBrowserSessionManager.h"
#include "Outside/Desktop/ApplicationEvents.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/ListenerEndpoint.h"
#include "Outside/Log/Log.h"

extern char** environ;

using outside::Value;
using outside::log::Pub;
namespace agent = _LumoraLaunchAgentProtocol;
namespace serving = HZWebAuthenticationSessionRequestServing;
using Manager = HZWebAuthenticationSessionWebBrowserSessionManager;

namespace {

// Built on first use and kept for the life of the process.
const outside::log::Handle& sessionsLog() {
    static const outside::log::Handle handle("com.zantic.LumoraLaunchAgent", "AuthenticationSessions");
    return handle;
}

// A value that is not a string and a string that does not parse both give nullopt, so callers have
// one case to handle.
std::optional<outside::URL> urlArgument(const Value& value) {
    const auto* text = value.asString();
    return text ? outside::URL::parse(*text) : std::nullopt;
}

}  // namespace

std::shared_ptr<LaunchAgentAuthenticationSessions> LaunchAgentAuthenticationSessions::make(std::filesystem::path browser) {
    // The object must already be in a shared_ptr before the rest is set up, because the server's
    // callback takes a weak reference to it and the server is given it as delegate.
    std::shared_ptr<LaunchAgentAuthenticationSessions> made(new LaunchAgentAuthenticationSessions());
    made->browser_ = std::move(browser);
    // A browser is the program the agent starts, nothing that merely calls itself so: only it
    // is handed requests and may answer them.
    std::weak_ptr<LaunchAgentAuthenticationSessions> weak = made;
    // Names the peer for the server. A process that merely claims the browser's identifier X is
    // reported as "X (not the browser)", which cannot equal X. The weak capture matters, since the
    // object holds the server and a strong one would keep both alive forever.
    made->server_ = _HZWebAuthenticationSessionRequestServer::make([weak](const outside::ipc::Connection& connection) -> std::optional<std::string> {
        auto self = weak.lock();
        if (self && self->isBrowser(connection)) return std::string(kBrowserApplicationIdentifier);
        return _HZWebAuthenticationSessionRequestServer::applicationIdentifierOfPeer(connection).value_or("") + " (not the browser)";
    });
    made->server_->setDelegate(made);
    return made;
}

LaunchAgentAuthenticationSessions::~LaunchAgentAuthenticationSessions() {
    // WNOHANG collects a browser that has already exited and returns at once for one still
    // running, which is left to run.
    if (browserProcess_ > 0) ::waitpid(browserProcess_, nullptr, WNOHANG);
}

LumoraLaunchAgent::HostedService LaunchAgentAuthenticationSessions::hostedService() {
    // App methods and browser methods are reachable on the same connection, so the browser's two
    // handlers below must check the caller themselves.
    auto combined = outside::ipc::Interface::make("LaunchAgentAuthenticationSessions");
    combined->adopt(*agent::interface()).adopt(*serving::interface());
    std::weak_ptr<LaunchAgentAuthenticationSessions> weak = weak_from_this();
    return {std::move(combined), [weak](outside::ipc::MethodTable& table) {
                table.on(agent::beginAuthenticationSession,
                         [weak](outside::ipc::Invocation& i) {
                             if (auto self = weak.lock()) self->begin(i);
                         })
                    .on(agent::cancelAuthenticationSession,
                        [weak](outside::ipc::Invocation& i) {
                            auto self = weak.lock();
                            const auto* text = i.arguments[0].asString();
                            auto uuid = text ? outside::UUID::fromString(*text) : std::nullopt;
                            // A malformed identifier is dropped silently; the log entry below is
                            // for callers that name a session they do not own.
                            if (!self || !uuid) return;
                            // Only the app that began a session may cancel it.
                            auto owner = self->owners_.find(*uuid);
                            // Compares process identifiers: if process 501 began the session, a
                            // cancel from 777 is logged and dropped. A call without a connection
                            // has no identity to compare and is dropped too.
                            if (owner == self->owners_.end() || !i.connection || owner->second != i.connection->processIdentifier()) {
                                sessionsLog().error("Ignoring a cancel from process {} for a session it did not begin",
                                                    {Pub(static_cast<std::int64_t>(i.connection ? i.connection->processIdentifier() : 0))});
                                return;
                            }
                            // The owner's record is not erased here; that happens in the
                            // completion handler set by begin().
                            self->server_->cancelRequestWithUUID(*uuid);
                        })
                    .on(serving::connectToAuthenticationSessionRequestClientWithEndpoint,
                        [weak](outside::ipc::Invocation& i) {
                            auto self = weak.lock();
                            // Checked before the argument is read, so nothing sent by another
                            // process is decoded. When self is gone this test is skipped and the
                            // null check below returns.
                            if (self && !(i.connection && self->isBrowser(*i.connection))) return self->refuseNonBrowser(i, "an endpoint");
                            auto endpoint = outside::ipc::ListenerEndpoint::fromValue(i.arguments[0]);
                            if (!self || !endpoint) return;
                            self->server_->connectToClientWithEndpoint(*endpoint);
                        })
                    .on(serving::didFulfillAuthenticationSessionRequest, [weak](outside::ipc::Invocation& i) {
                        auto self = weak.lock();
                        if (self && !(i.connection && self->isBrowser(*i.connection))) return self->refuseNonBrowser(i, "a sign-in result");
                        auto request = outside::ipc::unarchiveArgument<HZWebAuthenticationSessionRequest>(i, 0);
                        if (!self || !request.ok()) return;
                        // The server also ignores results of requests it did not hand out.
                        auto error = i.arguments[2].asError();
                        // The URL may be absent, as it is when the sign-in ended in an error; both
                        // are passed on as optionals for the server to judge.
                        self->server_->didFulfillRequest(*request, urlArgument(i.arguments[1]), error ? std::optional<outside::Error>(*error) : std::nullopt);
                    });
            }};
}

// Tells whether the peer runs the very file the agent would start. equivalent compares file
// identity instead of path text, so a symbolic link to the browser matches and a copy elsewhere
// does not. With the error_code overload a missing file yields false where the other overload
// would throw.
bool LaunchAgentAuthenticationSessions::isBrowser(const outside::ipc::Connection& connection) const {
    auto path = connection.peerExecutablePath();
    std::error_code ec;
    return path.ok() && std::filesystem::equivalent(*path, browser_, ec);
}

void LaunchAgentAuthenticationSessions::refuseNonBrowser(const outside::ipc::Invocation& i, const char* what) const {
    sessionsLog().error("Ignoring {} from process {}, which is not the browser",
                        {Pub(what), Pub(static_cast<std::int64_t>(i.connection ? i.connection->processIdentifier() : 0))});
}

// Builds the request in two stages: identifier, URL and callback are required and lead to a
// refusal when bad, while the later arguments fall back to defaults. The reply is sent either by
// refuse or later by the handler given to the server.
void LaunchAgentAuthenticationSessions::begin(outside::ipc::Invocation& i) {
    // Copied out, because the handler below replies after this call has returned.
    auto reply = i.reply;
    auto refuse = [&](const char* why) {
        sessionsLog().error("Refusing an authentication session from process {}: {}",
                            {Pub(static_cast<std::int64_t>(i.connection ? i.connection->processIdentifier() : 0)), Pub(why)});
        // Same shape as the final reply: first the callback URL, empty here, then the error.
        reply({Value(), Value(outside::Error(std::string(HZAuthenticationSessionRequestServerErrorDomain), _HZWebAuthenticationSessionRequestServer::kRequestGivenUpCode))});
    };
    const auto* uuidText = i.arguments[0].asString();
    auto uuid = uuidText ? outside::UUID::fromString(*uuidText) : std::nullopt;
    auto url = urlArgument(i.arguments[1]);
    auto callback = outside::ipc::unarchiveArgument<HZWebAuthenticationSessionCallback>(i, 2);
    if (!uuid || !url || !callback.ok()) return refuse("a malformed request");
    HZWebAuthenticationSessionRequest::Fields fields{.uuid = *uuid, .url = std::move(*url), .callback = *callback};
    // An absent or mistyped flag takes its default: not ephemeral, JIT enabled, and no failure on
    // an MDM profile error.
    fields.shouldUseEphemeralSession = i.arguments[3].asBool().value_or(false);
    fields.jitEnabled = i.arguments[4].asBool().value_or(true);
    if (const auto* headers = i.arguments[5].asDictionary()) {
        for (const auto& [name, value] : *headers) {
            // Header values that are not strings are skipped one by one; the remaining headers
            // still go through.
            if (const auto* text = value.asString()) fields.additionalHeaderFields[name] = *text;
        }
    }
    if (const auto* certificates = i.arguments[6].asArray()) {
        for (const auto& c : *certificates) {
            if (const auto* data = c.asData()) fields.customAnchorCertificatesData.push_back(*data);
        }
    }
    fields.shouldFailOnMDMProfileErrorResponse = i.arguments[7].asBool().value_or(false);
    if (i.connection) {
        // The schemes are read from the connection's entitlement and not from the arguments, so an
        // app cannot claim another app's scheme in its call.
        const Value registered = i.connection->valueForEntitlement(kApplicationURLSchemesEntitlement);
        if (const auto* schemes = registered.asArray()) {
            for (const auto& s : *schemes) {
                if (const auto* text = s.asString()) fields.requestingAppSupportedSchemes.insert(*text);
            }
        }
    }
    fields.webBrowserApplicationIdentifier = kBrowserApplicationIdentifier;
    auto request = HZWebAuthenticationSessionRequest::make(std::move(fields));
    if (i.connection) {
        if (auto token = i.connection->auditToken()) {
            // A 32-byte block, zero except for the process identifier in its first four bytes in
            // native order: process 501 gives F5 01 00 00 on a little-endian machine.
            outside::Data bytes(32, 0);
            const auto pid = static_cast<std::uint32_t>(token->pid);
            std::memcpy(bytes.data(), &pid, sizeof pid);
            request->setCallerAuditTokenData(std::move(bytes));
        }
    }
    // An identifier already begun belongs to its first app: a second begin is refused here,
    // before its handler could end the owner's record (the server refuses it as well).
    if (owners_.contains(*uuid)) return refuse("a session identifier already in use");
    // Recorded before the request is queued, so the entry exists by the time the handler's erase
    // runs. A call without a connection leaves no entry, and so no cancel is accepted for it.
    if (i.connection) owners_.emplace(*uuid, i.connection->processIdentifier());
    std::weak_ptr<LaunchAgentAuthenticationSessions> weak = weak_from_this();
    // The reply is captured by value and goes out even if this object is gone. Erasing the owner
    // is put on the main queue instead of being done inside the server's call, and it frees the
    // identifier for a new begin.
    server_->enqueueRequest(request, [weak, reply, uuid = *uuid](std::optional<outside::URL> callbackURL, std::optional<outside::Error> error) {
        reply({callbackURL ? Value(callbackURL->absoluteString()) : Value(), error ? Value(*error) : Value()});
        outside::dispatch::Queue::main()->async([weak, uuid] {
            if (auto self = weak.lock()) self->owners_.erase(uuid);
        });
    });
}

void LaunchAgentAuthenticationSessions::authenticationSessionRequestServerWillBeginHandlingRequests(_HZWebAuthenticationSessionRequestServer&) {
    std::weak_ptr<LaunchAgentAuthenticationSessions> weak = weak_from_this();
    // Queued so that waking the browser does not run inside the server's delegate call.
    outside::dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->wakeBrowser();
    });
}

void LaunchAgentAuthenticationSessions::authenticationSessionRequestServerNeedsClientToReconnect(_HZWebAuthenticationSessionRequestServer& server,
                                                                                                const std::string&) {
    // A lost browser is treated like one not yet there: the event asks a running one to connect
    // again, and a missing one is started.
    authenticationSessionRequestServerWillBeginHandlingRequests(server);
}

void LaunchAgentAuthenticationSessions::authenticationSessionRequestServerDidFinishAllRequests(_HZWebAuthenticationSessionRequestServer&) {
    sessionsLog().notice("Every authentication session request is finished");
}

void LaunchAgentAuthenticationSessions::wakeBrowser() {
    std::weak_ptr<LaunchAgentAuthenticationSessions> weak = weak_from_this();
    // A running browser is preferred. A new process is started just when the event comes back
    // unhandled.
    outside::desktop::ApplicationEvents::sendEvent(kBrowserApplicationIdentifier, Manager::kEventClass, Manager::kEventID, [weak](bool handled) {
        auto self = weak.lock();
        if (self && !handled) self->startBrowser();
    });
}

void LaunchAgentAuthenticationSessions::startBrowser() {
    // waitpid returns 0 while the child is alive, so repeated wake-ups do not start a second one.
    // If the child has exited, this same call collects it and a new start goes ahead.
    if (browserProcess_ > 0 && ::waitpid(browserProcess_, nullptr, WNOHANG) == 0) return;  // still starting
    // The old identifier has been collected and may be reused by the system; clearing it also
    // keeps a failed start below from leaving it behind.
    browserProcess_ = 0;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        // Drops an inherited setting of the variable, so that the YES added below is the one the
        // browser finds.
        if (std::strncmp(*e, Manager::kLaunchedForSessionVariable, std::strlen(Manager::kLaunchedForSessionVariable)) != 0) environment.emplace_back(*e);
    }
    environment.push_back(std::string(Manager::kLaunchedForSessionVariable) + "=YES");
    // The pointers refer into the strings of environment, so they are gathered after its last
    // push_back; a later growth could move the strings and leave them dangling. The null at the
    // end is how the child finds the end of the list.
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = browser_.string();
    std::string option = "--authentication-sessions";
    char* argv[] = {program.data(), option.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, hence
    // strerror(failed). The program is given by path and not searched for in PATH.
    if (const int failed = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data())) {
        sessionsLog().error("Could not start the browser {}: {}", {Pub(program), Pub(std::strerror(failed))});
        return;
    }
    sessionsLog().notice("Started the browser (process {}) for an authentication session", {Pub(static_cast<std::int64_t>(pid))});
    // Kept for the next startBrowser and for the destructor, which both collect the child through
    // it.
    browserProcess_ = pid;
}
