// The two interfaces of a credential provider extension request: what the extension may call
// on the host (the host interface) and what the host may call on the extension (the extension
// interface), with the classes each archived argument may hold. Selectors are the operations'
// full names; a completion is the call's reply block.
//
// Each is made once per process, on first use, and shared read-only. They belong with the
// inter-process interface type, but a class of another library cannot be given members from
// here: they are free functions of the same names.
#pragma once

#include <memory>

#include "Outside/IPC/Interface.h"

const std::shared_ptr<const outside::ipc::Interface>& _hz_credentialProviderHostInterface();
const std::shared_ptr<const outside::ipc::Interface>& _hz_credentialProviderExtensionInterface();

// The key of the host's raw message on a request's connection that names the window of the
// host's own the extension shows its interface in: {"hostWindow": <identifier>}, 0 once it went.
inline constexpr const char* HZHostWindowMessageKey = "hostWindow";
// The host's two raw messages that set up the extension's view, each awaiting a reply: the
// request for the service view controller, {"requestServiceViewController":
// {"serviceBundleIdentifier": text, "serviceViewControllerClassName": text}}, answered {} or
// {"error": error}; and, to that controller,
// {"connectToExtensionContextWithRequestIdentifier:completionHandler:": <request identifier>},
// answered {} once it connected.
inline constexpr const char* HZRequestServiceViewControllerMessageKey = "requestServiceViewController";
inline constexpr const char* HZConnectToExtensionContextMessageKey = "connectToExtensionContextWithRequestIdentifier:completionHandler:";
