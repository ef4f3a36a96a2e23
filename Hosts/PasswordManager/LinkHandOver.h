// Links opened while the password manager runs reach the running process: a second start with
// links hands them to the first and ends, and the first listens for them. The service accepts
// only processes of the same user (as every service here); such a process could as well start
// the app with the same links.
//
// A later start hands over the credential exchange imports it was asked to accept the same
// way: the tokens (UUIDs) under which other credential managers offer their accounts.
//
// Message: {"urls": [text, ...], "importTokens": [16 bytes, ...]} (either list may be left
// out), answered {"taken": count of both} once they are on the main queue's way to the app.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Outside/IPC/Listener.h"

namespace outside::passwordmanager {

inline constexpr const char* kLinksServiceName = "com.zantic.Tallykeep.links";
// At most this many links of at most this many bytes travel in one hand-over.
inline constexpr std::size_t kMaxHandedOverLinks = 64;
inline constexpr std::size_t kMaxHandedOverLinkBytes = 64 * 1024;
inline constexpr auto kHandOverAnswerWait = std::chrono::seconds(5);

// True when a running password manager took the links (it answered within the wait). False
// when none runs, it did not answer, or there are more or longer links than one hand-over holds.
bool handLinksToRunningApp(const std::vector<std::string>& urls, const std::string& service = kLinksServiceName);
// The same for links and import tokens together; false when there is neither.
bool handToRunningApp(const std::vector<std::string>& urls, const std::vector<UUID>& importTokens,
                      const std::string& service = kLinksServiceName);

class LinkReceiver : public ipc::ListenerDelegate, public std::enable_shared_from_this<LinkReceiver> {
public:
    // Listens for handed-over links; each reaches `open` on the main queue, in order. Null (with
    // the reason on standard error) when the service cannot be listened on.
    static std::shared_ptr<LinkReceiver> start(std::function<void(const std::string&)> open, const std::string& service = kLinksServiceName);
    // Handed-over import tokens reach `accept` on the main queue, in order; without it they
    // are not taken. Set it before a hand-over can arrive.
    void setImportTokenHandler(std::function<void(const UUID&)> accept) { acceptImport_ = std::move(accept); }
    ~LinkReceiver() override;

    bool shouldAcceptNewConnection(ipc::Listener& listener, const ipc::Connection::Ptr& connection) override;

private:
    explicit LinkReceiver(std::function<void(const std::string&)> open) : open_(std::move(open)) {}
    std::function<void(const std::string&)> open_;
    std::function<void(const UUID&)> acceptImport_;
    ipc::Listener::Ptr listener_;
};

}  // namespace outside::passwordmanager
