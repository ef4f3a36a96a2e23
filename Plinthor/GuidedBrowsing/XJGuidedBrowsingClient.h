// An app's handle on the guided-browsing service, which runs a separate, controlled browser:
// begin a session, open tabs, lock the focus to one, change a tab, close tabs, end the session.
// The service reports whether a session is active and which process runs the guided browser.
//
// A new client connects at once; after a loss (the service went away, or disconnect()) it
// stays disconnected until connect(). Calls may be made from any thread, several at once; each
// completes exactly once, on the connection's queue, with a success or an error of
// XJGuidedBrowsingErrorDomain (read it with guidedBrowsingErrorFromError). Status changes are
// made on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Observable.h"
#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingConfiguration.h"
#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingError.h"
#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingTab.h"

class KRTCancellableContinuationPool;
namespace outside::ipc {
class Connection;
}  // namespace outside::ipc

class XJGuidedBrowsingClient : public std::enable_shared_from_this<XJGuidedBrowsingClient> {
public:
    using Completion = std::function<void(outside::Status)>;

    // Observable connection and session state; observers hear only real changes.
    class Status {
    public:
        outside::Observable<bool> isConnected{false};
        outside::Observable<bool> isSessionActive{false};
        outside::Observable<std::optional<std::int32_t>> guidedBrowserPIDs{std::nullopt};
    };

    // A client on the service named by KRTGuidedBrowsingConstants::serviceName, connecting.
    static std::shared_ptr<XJGuidedBrowsingClient> make();
    // The same, on another service (tests, tools).
    static std::shared_ptr<XJGuidedBrowsingClient> makeForService(std::string serviceName);
    ~XJGuidedBrowsingClient();
    XJGuidedBrowsingClient(const XJGuidedBrowsingClient&) = delete;
    XJGuidedBrowsingClient& operator=(const XJGuidedBrowsingClient&) = delete;

    void connect();
    void disconnect();

    void beginSession(const XJGuidedBrowsingConfiguration& initialConfiguration, std::function<void(outside::Result<std::string>)> completion);
    void updateConfiguration(const XJGuidedBrowsingConfiguration& configuration, Completion completion);
    // Refuses (invalidArgument, nothing sent) a tab whose address is not http or https.
    void open(const std::vector<std::shared_ptr<XJGuidedBrowsingTab>>& tabs, Completion completion);
    void lockFocus(const std::shared_ptr<XJGuidedBrowsingTab>& tab, Completion completion);
    void unlockFocus(Completion completion);
    // Completes at once, without a message.
    void foregroundBrowser(Completion completion);
    void close(const std::vector<std::shared_ptr<XJGuidedBrowsingTab>>& tabs, Completion completion);
    void endSession(Completion completion);

    std::shared_ptr<Status> status() const;
    void setStatus(std::shared_ptr<Status> status);

    // Sends one call with a reply, waiting in the pool (for tabs).
    void _send(std::string selector, outside::Value::Array arguments, std::function<void(outside::Result<outside::Value::Array>)> reply);
    // Completes with the error a reply's last argument carries, converted, or with success.
    static void voidReplyHandler(const outside::Result<outside::Value::Array>& reply, const Completion& completion);

private:
    class MessageReceiver;

    explicit XJGuidedBrowsingClient(std::string serviceName);
    void connectionLost(std::uint64_t generation);

    const std::string serviceName_;
    std::shared_ptr<KRTCancellableContinuationPool> continuationPool_;
    mutable std::mutex mutex_;
    // Guarded by mutex_: the current connection (null when disconnected) and its generation,
    // which tells a loss of the current connection from a late notice of a replaced one.
    std::shared_ptr<outside::ipc::Connection> connection_;
    std::uint64_t generation_ = 0;
    // The connection's exported object, made on the first connect.
    std::shared_ptr<MessageReceiver> pushReceiver_;
    std::shared_ptr<Status> status_;
};
