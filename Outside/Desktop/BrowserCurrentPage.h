// The page a running browser shows, asked across processes: the desktop's stand-in for asking
// a browser application for its current tab. The browser publishes itself (its bundle
// identifier, name and program) and the address of the page in its front window under a
// service of the user's session; an app that serves the browser in front (the compact
// password list) asks it.
//
// Message: {} answered {"bundleIdentifier", "localizedName", "bundleLocation", "url"} (the
// url absent while no page is shown). Only processes of the same user reach the service, as
// every service here; the answer holds nothing a window title would not show. Every question
// waits kBrowserPageAnswerWait at most.
//
// Thread-safe; answers come on the queue they name.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/RunningApplication.h"
#include "Outside/IPC/Listener.h"

namespace outside::desktop {

inline constexpr const char* kBrowserPageServiceName = "com.zantic.Lumora.currentPage";
inline constexpr auto kBrowserPageAnswerWait = std::chrono::seconds(2);
inline constexpr std::size_t kMaxBrowserPageURLBytes = 64 * 1024;

// The browser's side: answers with what `page` says, asked on the main queue.
class BrowserPagePublisher : public ipc::ListenerDelegate, public std::enable_shared_from_this<BrowserPagePublisher> {
public:
    struct Page {
        RunningApplication application;
        std::optional<std::string> url;
    };
    // Null (with the reason) when the service cannot be listened on.
    static Result<std::shared_ptr<BrowserPagePublisher>> start(std::function<Page()> page, const std::string& service = kBrowserPageServiceName);
    ~BrowserPagePublisher() override;

    bool shouldAcceptNewConnection(ipc::Listener& listener, const ipc::Connection::Ptr& connection) override;

private:
    explicit BrowserPagePublisher(std::function<Page()> page) : page_(std::move(page)) {}
    std::function<Page()> page_;
    ipc::Listener::Ptr listener_;
};

// The running browser that publishes its page, when one answers in time; none otherwise.
// Waits; not on the main queue of a process that publishes itself.
std::optional<RunningApplication> runningBrowserWithPage(const std::string& service = kBrowserPageServiceName);

// The address of the current page of the browser whose program lies at `browserLocation`,
// on `queue`: fails when no browser answers in time, when the one that answers runs another
// program, when it shows no page or its address is no URL.
void currentActiveTabURL(const std::filesystem::path& browserLocation, std::shared_ptr<dispatch::Queue> queue,
                         std::function<void(Result<URL>)> completion, const std::string& service = kBrowserPageServiceName);

}  // namespace outside::desktop
