// What the authorization library asks of an extension to run one credential provider request
// through the process's extension request host: begin the request (the extension's program
// starts with the request's connection), find the request's host context and the extension's
// remote object on that connection, and end the program serving the request.
//
// The connection carries the two interfaces of HZCredentialProviderInterfaces.h, and two raw
// messages from the extension that end its request: {"extensionRequest": "completed"} and
// {"extensionRequest": "cancelled", "error": <error>}. A request whose program goes away
// first ends as interrupted (the request host reports it). The host sends one raw message:
// {"hostWindow": <identifier>}, the window of its own the extension shows its interface in
// (0 when that window went).
//
// Thread-safe; the handler of a begun request may run on any thread.
#pragma once

#include <memory>
#include <string>

#include "Keystile/RequestPanes/HZExtensionViewController.h"

namespace outside::ipc {
class Connection;
}

// Serves the host's side of a request on `connection` (resumed here): the returned host context
// receives the extension's calls, and the extension's end of its request reaches `ended` (with
// the error it cancelled with, if it did).
std::shared_ptr<_HZCredentialProviderExtensionHostContext> _hz_serveHostSideOfRequest(
    const std::shared_ptr<outside::ipc::Connection>& connection, std::function<void(std::optional<outside::Error> cancelledWith)> ended);
// The remote view controller of a request with interface on `connection`: each identifier its
// window slot is given travels to the extension, so that it shows its window there (0: the
// slot went).
std::shared_ptr<HZExtensionRemoteViewController> _hz_remoteViewControllerOnConnection(const std::shared_ptr<outside::ipc::Connection>& connection);
// The extension's interface as the host calls it on `connection`.
std::shared_ptr<_HZCredentialProviderExtensionContextProtocol> _hz_extensionProxyOnConnection(std::shared_ptr<outside::ipc::Connection> connection);

// Begins a request of the extension for its interface and hands the request identifier, the
// remote view controller and the error to `handler`, once: first it makes the extension's
// request interruption block cancel an interrupted request at the extension. A request that
// cannot begin gives the handler the error alone (and is cancelled when it has an identifier).
// An extension the application registry records for a handheld platform (2 or 6) would need
// the platform's generic remote view service, which this desktop lacks: the handler gets the
// identifier and an error. Any other (a native desktop extension) is asked, over the request's
// connection, for its view service's "HZExtensionServiceViewController"; with none, the
// handler gets the error alone; with one, the handler runs once that controller was connected
// to the request's extension context.
void _hz_instantiateViewControllerWithConnectionHandler(const outside::desktop::ExtensionPtr& extension,
                                                        _HZExtensionViewController::InstantiationHandler handler);
// Nothing for a request that was not begun here or has ended.
std::shared_ptr<_HZCredentialProviderExtensionHostContext> _hz_hostContextForRequestIdentifier(const outside::desktop::ExtensionPtr& extension,
                                                                                               const std::string& requestIdentifier);
// The extension's interface for a request: only for a credential provider extension whose
// request has a credential provider host context and whose connection's remote object follows
// the credential provider extension context protocol; otherwise nothing.
std::shared_ptr<_HZCredentialProviderExtensionContextProtocol> _hz_auxiliaryRemoteObjectWithRequestID(
    const outside::desktop::ExtensionPtr& extension, const std::string& requestIdentifier);
// The request's connection to the extension's program (its peer is that program).
std::shared_ptr<outside::ipc::Connection> _hz_connectionForRequestIdentifier(const outside::desktop::ExtensionPtr& extension,
                                                                            const std::string& requestIdentifier);
// Ends the program serving the request: asked to exit, killed only when it stays.
void _hz_endProcessForRequestIdentifier(const outside::desktop::ExtensionPtr& extension, const std::string& requestIdentifier);
