// The web authentication sessions the launch agent hosts: it turns each app's begin message
// into a request for the browser, queues it in the request server with a handler that replies
// to the app, passes the app's cancel on, and hands the server what the browser sends (its
// endpoint, its results). When requests wait and the browser has not connected, it sends the
// running browser the "sessions available" event, or starts the browser for the session.
//
// Only the browser program the agent starts (the same file) may send endpoints and results,
// and only its connections are handed requests: another program of the user can neither read
// an app's sign-in nor answer it. Only the app that began a session may cancel it.
//
// The app's callback schemes come from its manifest ("com.zantic.application-url-schemes", an
// array of strings): the browser accepts a custom-scheme callback only for one of them.
//
// Made and used on the main queue; the server calls back on its own queue.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionRequestServer.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/LaunchAgent/LumoraLaunchAgent.h"

class LaunchAgentAuthenticationSessions : public _HZWebAuthenticationSessionRequestServerDelegate,
                                          public std::enable_shared_from_this<LaunchAgentAuthenticationSessions> {
public:
    static constexpr const char* kApplicationURLSchemesEntitlement = "com.zantic.application-url-schemes";
    static constexpr const char* kBrowserApplicationIdentifier = "lumora-browser";

    // `browser` is the program started when no browser runs.
    static std::shared_ptr<LaunchAgentAuthenticationSessions> make(std::filesystem::path browser);
    ~LaunchAgentAuthenticationSessions() override;

    LumoraLaunchAgent::HostedService hostedService();

    void authenticationSessionRequestServerWillBeginHandlingRequests(_HZWebAuthenticationSessionRequestServer&) override;
    void authenticationSessionRequestServerNeedsClientToReconnect(_HZWebAuthenticationSessionRequestServer&, const std::string&) override;
    void authenticationSessionRequestServerDidFinishAllRequests(_HZWebAuthenticationSessionRequestServer&) override;

private:
    LaunchAgentAuthenticationSessions() = default;
    void begin(outside::ipc::Invocation& invocation);
    // Whether the peer runs the browser program this agent starts.
    bool isBrowser(const outside::ipc::Connection& connection) const;
    void refuseNonBrowser(const outside::ipc::Invocation& invocation, const char* what) const;
    void wakeBrowser();
    void startBrowser();

    std::filesystem::path browser_;
    std::shared_ptr<_HZWebAuthenticationSessionRequestServer> server_;
    pid_t browserProcess_ = 0;  // the browser this agent started, while it runs
    std::map<outside::UUID, pid_t> owners_;  // the app that began each open session
};
