// The page a running browser shows, asked across processes: what the desktop's application
// scripting (ApplicationScript.h) asks when a script tells a browser to return its front tab's
// address. The browser publishes itself (its bundle identifier, name and program) and the
// address of the page in its front window under a service of the user's session.
//
// Message: {} answered {"bundleIdentifier", "localizedName", "bundleLocation", "url", "tabTerm"}
// (the url absent while no page is shown; the tab term is the word of the browser's scripting
// vocabulary for its front tab, "current tab" or "active tab"). Only processes of the same user reach the service, as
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
#include "Outside/Desktop/RunningApplication.h"
#include "Outside/IPC/Listener.h"

namespace outside::desktop {

inline constexpr const char* kBrowserPageServiceName = "com.zantic.Lumora.currentPage";
inline constexpr auto kBrowserPageAnswerWait = std::chrono::seconds(2);
inline constexpr std::size_t kMaxBrowserPageURLBytes = 64 * 1024;
inline constexpr const char* kCurrentTabTerm = "current tab";
inline constexpr const char* kActiveTabTerm = "active tab";

// The browser's side: answers with what `page` says, asked on the main queue.
class BrowserPagePublisher : public ipc::ListenerDelegate, public std::enable_shared_from_this<BrowserPagePublisher> {
public:
    struct Page {
        RunningApplication application;
        std::optional<std::string> url;
        std::string tabTerm = kCurrentTabTerm;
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

// What the browser that publishes its page answers, when one answers in time; none otherwise.
// Waits; not on the main queue of a process that publishes itself.
struct BrowserPageAnswer {
    RunningApplication application;
    std::optional<std::string> url;
    std::string tabTerm;
};
std::optional<BrowserPageAnswer> askBrowserPage(const std::string& service = kBrowserPageServiceName);

// The running browser that publishes its page, when one answers in time; none otherwise.
// Waits; not on the main queue of a process that publishes itself.
std::optional<RunningApplication> runningBrowserWithPage(const std::string& service = kBrowserPageServiceName);

}  // namespace outside::desktop
