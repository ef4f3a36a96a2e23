// The list service's entry: confines itself to its sandbox (while it is still the process's
// only thread, as Landlock confines a thread and the threads it starts), builds the server and
// listens on "com.zantic.Listkeeper", where the first client starts it on demand. Every accepted connection is a peer of this user (the transport refuses others, and
// the service checks again); each of its messages is handed to the server's work queue.
//
// runService() is the service runtime: it takes the service's name, hands its connection to
// setUpIPCService, runs the main queue and returns the process's exit status.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Outside/Base/Result.h"

namespace outside::ipc {
class Listener;
class ListenerDelegate;
}  // namespace outside::ipc

namespace Backend {

class Server;

int runService();

// Starts the server on the service connection `connection` (Server::start), delivering the
// connection's events on the main queue.
void setUpIPCService(std::shared_ptr<outside::ipc::Listener> connection);

// Listens as `serviceName` and hands every message of this user's clients to `server`'s work
// queue. Serving ends when the listener is invalidated or both members are released.
struct ServiceListener {
    std::shared_ptr<outside::ipc::Listener> listener;
    std::shared_ptr<outside::ipc::ListenerDelegate> delegate;  // the listener holds it weakly
};
outside::Result<ServiceListener> listenForClients(Server& server, std::string serviceName);
// The same on a listener made before (not yet resumed).
ServiceListener serveClients(Server& server, std::shared_ptr<outside::ipc::Listener> listener);

// The sandbox profile of the service, and its parameters: the per-user cache, temporary and
// service socket directories, the preferences directories (read; written on internal builds:
// the list server endpoint), and the directory of the libraries it loads. Outbound network
// stays open for the list server. The preferences folder is named only when it exists
// (`withPreferences`: the parameters have it).
std::string sandboxProfileText(bool internalBuild, bool withPreferences = true);
outside::Result<std::map<std::string, std::string>> sandboxParameters(bool internalBuild);
// Creates what the profile names and confines the process to it; irreversible. An error's text
// is the line to log: the step that failed and its errno.
outside::Status setUpSandbox();

}  // namespace Backend
