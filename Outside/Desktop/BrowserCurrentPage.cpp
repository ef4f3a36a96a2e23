#include "Outside/Desktop/BrowserCurrentPage.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Message.h"

namespace outside::desktop {

namespace {

std::optional<std::string> stringAt(const Value& answer, const char* key) {
    const Value* v = answer.find(key);
    const std::string* s = v ? v->asString() : nullptr;
    if (!s || s->empty() || s->size() > kMaxBrowserPageURLBytes) return std::nullopt;
    return *s;
}

Result<Value> ask(const std::string& service) {
    auto connection = ipc::Connection::makeForRunningService(service);
    connection->resume();
    auto answer = connection->sendMessageWithReplySync(Value(Value::Dictionary{}), kBrowserPageAnswerWait);
    connection->invalidate();
    return answer;
}

std::optional<RunningApplication> applicationIn(const Value& answer) {
    RunningApplication app;
    app.bundleIdentifier = stringAt(answer, "bundleIdentifier");
    app.localizedName = stringAt(answer, "localizedName");
    if (auto location = stringAt(answer, "bundleLocation")) app.bundleLocation = std::filesystem::path(*location);
    if (!app.bundleIdentifier || !app.bundleLocation) return std::nullopt;
    return app;
}

}  // namespace

Result<std::shared_ptr<BrowserPagePublisher>> BrowserPagePublisher::start(std::function<Page()> page, const std::string& service) {
    std::shared_ptr<BrowserPagePublisher> publisher(new BrowserPagePublisher(std::move(page)));
    auto listener = ipc::Listener::startForService(service, publisher);
    if (!listener.ok()) return listener.error();
    publisher->listener_ = listener.value();
    return publisher;
}

BrowserPagePublisher::~BrowserPagePublisher() {
    if (listener_) listener_->invalidate();
}

bool BrowserPagePublisher::shouldAcceptNewConnection(ipc::Listener&, const ipc::Connection::Ptr& connection) {
    connection->setMessageHandler([weak = weak_from_this()](const ipc::Message& message) {
        if (!message.expectsReply()) return;
        // The page is read where the browser keeps it, on its main queue, and answered from
        // there; a browser gone meanwhile answers nothing (the asker's wait ends it).
        dispatch::Queue::main()->async([weak, message] {
            auto self = weak.lock();
            if (!self || !self->page_) return;
            const Page page = self->page_();
            Value::Dictionary reply;
            if (page.application.bundleIdentifier) reply["bundleIdentifier"] = Value(*page.application.bundleIdentifier);
            if (page.application.localizedName) reply["localizedName"] = Value(*page.application.localizedName);
            if (page.application.bundleLocation) reply["bundleLocation"] = Value(page.application.bundleLocation->string());
            if (page.url && page.url->size() <= kMaxBrowserPageURLBytes) reply["url"] = Value(*page.url);
            reply["tabTerm"] = Value(page.tabTerm);
            (void)message.reply(Value(std::move(reply)));
        });
    });
    connection->resume();
    return true;
}

std::optional<BrowserPageAnswer> askBrowserPage(const std::string& service) {
    auto answer = ask(service);
    if (!answer.ok()) return std::nullopt;
    auto app = applicationIn(answer.value());
    if (!app) return std::nullopt;
    return BrowserPageAnswer{std::move(*app), stringAt(answer.value(), "url"), stringAt(answer.value(), "tabTerm").value_or(kCurrentTabTerm)};
}

std::optional<RunningApplication> runningBrowserWithPage(const std::string& service) {
    auto answer = askBrowserPage(service);
    if (!answer) return std::nullopt;
    return std::move(answer->application);
}

}  // namespace outside::desktop
