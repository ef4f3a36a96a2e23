// The messages of web authentication sessions between the app's session, the browser's launch
// agent (which hosts the request server) and the browser.
//
//   app session  --begin/cancel-->  launch agent (`_LumoraLaunchAgentProtocol`)
//   browser      --endpoint/result-> launch agent (`HZWebAuthenticationSessionRequestServing`)
//   request server --requests-->    browser's request client (`_HZWebAuthenticationSessionRequestHandling`)
//
// A browser's "endpoint" is the endpoint of an anonymous listener of the browser's request
// client (`outside::ipc::ListenerEndpoint`): only a party it was handed to can connect through
// it, and the request server does, to push requests into the browser.
#pragma once

#include <memory>
#include <string_view>

#include "Outside/IPC/Interface.h"

namespace _LumoraLaunchAgentProtocol {
inline constexpr const char* serviceName = "com.zantic.LumoraLaunchAgent";
// (UUID string, URL string, callback archive, ephemeral, jitEnabled, header dictionary,
//  certificate data array, shouldFailOnMDMProfileErrorResponse) reply (URL string or null,
//  error or null).
inline constexpr const char* beginAuthenticationSession =
    "askDefaultBrowserToBeginAuthenticationSessionWithUUID:url:callback:usingEphemeralSession:jitEnabled:additionalHeaderFields:customAnchorCertificatesData:shouldFailOnMDMProfileErrorResponse:completionHandler:";
// (UUID string) One-way.
inline constexpr const char* cancelAuthenticationSession = "askDefaultBrowserToCancelAuthenticationSessionWithUUID:";
std::shared_ptr<const outside::ipc::Interface> interface();
}  // namespace _LumoraLaunchAgentProtocol

namespace HZWebAuthenticationSessionRequestServing {
// (endpoint: a listener endpoint's value) One-way.
inline constexpr const char* connectToAuthenticationSessionRequestClientWithEndpoint = "connectToAuthenticationSessionRequestClientWithEndpoint:";
// (request archive, URL string or null, error or null) One-way.
inline constexpr const char* didFulfillAuthenticationSessionRequest = "didFulfillAuthenticationSessionRequest:withCallbackURL:error:";
std::shared_ptr<const outside::ipc::Interface> interface();
}  // namespace HZWebAuthenticationSessionRequestServing

namespace _HZWebAuthenticationSessionRequestHandling {
// (request archive) One-way.
inline constexpr const char* beginAuthenticationSessionRequest = "beginAuthenticationSessionRequest:";
// (request archive) One-way.
inline constexpr const char* cancelAuthenticationSessionRequest = "cancelAuthenticationSessionRequest:";
// () reply (): the browser answers at once.
inline constexpr const char* ensureConnection = "ensureConnection:";
// () One-way.
inline constexpr const char* disconnectFromAuthenticationSessionRequestServer = "disconnectFromAuthenticationSessionRequestServer";
std::shared_ptr<const outside::ipc::Interface> interface();
}  // namespace _HZWebAuthenticationSessionRequestHandling

// Errors of the browser side, which the session maps onto its public domain keeping the code.
inline constexpr std::string_view HZAuthenticationSessionRequestServerErrorDomain = "com.zantic.Lumora.AuthenticationSessionRequestServerErrorDomain";
inline constexpr std::string_view HZAuthenticationSessionControllerErrorDomain = "com.zantic.Lumora.AuthenticationSessionControllerErrorDomain";
