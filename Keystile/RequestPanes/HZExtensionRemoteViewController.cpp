/*
 * Asks an extension over its connection for a service view controller and wraps the answer in a
 * host-side controller. The request and the later calls through the proxy are raw dictionary
 * messages with replies. Both hold the connection weakly, so its lifetime stays with its owner and
 * each use has to lock it first.
 */
#include "Keystile/RequestPanes/HZExtensionRemoteViewController.h"

#include "Keystile/RequestPanes/HZCredentialProviderInterfaces.h"
#include "Keystile/RequestPanes/HZExtensionRequestExtras.h"
#include "Keystile/RequestPanes/HZExtensionServiceViewController.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/IPCError.h"

using outside::Value;

namespace {

// The extension's service view controller, reached over the request's connection.
class ServiceProxy : public HZExtensionServiceProtocol {
public:
    explicit ServiceProxy(std::weak_ptr<outside::ipc::Connection> connection) : connection_(std::move(connection)) {}

    // The completion runs once the extension answered, or once it cannot (the connection went).
    void connectToExtensionContextWithRequestIdentifier(const std::string& requestIdentifier, std::function<void()> completionHandler) override {
        // The lock keeps the connection alive for the length of this call. If it is already gone
        // the completion runs at once, on the caller's thread, before this method returns.
        auto connection = connection_.lock();
        if (!connection) {
            if (completionHandler) completionHandler();
            return;
        }
        // The reply's result is ignored, so the completion cannot tell success from failure; it
        // means only that the waiting is over.
        connection->sendMessageWithReply(Value(Value::Dictionary{{HZConnectToExtensionContextMessageKey, Value(requestIdentifier)}}), nullptr,
                                         [completionHandler = std::move(completionHandler)](outside::Result<Value>) {
                                             if (completionHandler) completionHandler();
                                         });
    }

private:
    std::weak_ptr<outside::ipc::Connection> connection_;
};

}  // namespace

// `connection` must not be null, as it is used at once.
void HZExtensionRemoteViewController::requestViewControllerWithConnection(const std::shared_ptr<outside::ipc::Connection>& connection,
                                                                        Parameters parameters, RequestHandler handler) {
    Value request(Value::Dictionary{
        {HZRequestServiceViewControllerMessageKey,
         Value(Value::Dictionary{{"serviceBundleIdentifier", Value(std::move(parameters.serviceBundleIdentifier))},
                                 {"serviceViewControllerClassName", Value(std::move(parameters.serviceViewControllerClassName))}})}});
    // Captured weakly so that a pending reply does not itself keep the connection alive.
    std::weak_ptr<outside::ipc::Connection> weak = connection;
    connection->sendMessageWithReply(std::move(request), nullptr, [weak, handler = std::move(handler)](outside::Result<Value> answer) {
        auto connection = weak.lock();
        // Failures are checked from the outside in: no reply at all, then an error the extension
        // put in its reply, then a connection that went after replying. Each path calls the
        // handler once and returns.
        if (!answer) return handler(nullptr, answer.error());
        if (const auto* error = answer->find("error"); error && error->asError()) return handler(nullptr, *error->asError());
        if (!connection) return handler(nullptr, outside::ipc::makeError(outside::ipc::ErrorCode::Interrupted, "The extension's connection went"));
        auto made = _hz_remoteViewControllerOnConnection(connection);
        // Set before the handler runs, so the handler can use the proxy straight away.
        made->serviceProxy_ = std::make_shared<ServiceProxy>(weak);
        handler(made, std::nullopt);
    });
}
