#include "Outside/Desktop/BrowserCurrentPage.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Message.h"

namespace outside::desktop {

namespace {

constexpr const char* kErrorDomain = "com.zantic.Desktop.BrowserPage";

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
            (void)message.reply(Value(std::move(reply)));
        });
    });
    connection->resume();
    return true;
}

std::optional<RunningApplication> runningBrowserWithPage(const std::string& service) {
    auto answer = ask(service);
    if (!answer.ok()) return std::nullopt;
    return applicationIn(answer.value());
}

void currentActiveTabURL(const std::filesystem::path& browserLocation, std::shared_ptr<dispatch::Queue> queue,
                         std::function<void(Result<URL>)> completion, const std::string& service) {
    dispatch::Queue::global(dispatch::QoS::UserInitiated)->async([browserLocation, queue, completion, service] {
        Result<URL> result = [&]() -> Result<URL> {
            auto answer = ask(service);
            if (!answer.ok()) return answer.error();
            auto app = applicationIn(answer.value());
            if (!app || app->bundleLocation != browserLocation)
                return Error::withDescription(kErrorDomain, 1, "The browser at " + browserLocation.string() + " does not say which page it shows");
            auto url = stringAt(answer.value(), "url");
            if (!url) return Error::withDescription(kErrorDomain, 2, "The browser shows no page");
            auto parsed = URL::parse(*url);
            if (!parsed) return Error::withDescription(kErrorDomain, 3, "The browser's page has no address");
            return *parsed;
        }();
        queue->async([completion, result = std::move(result)]() mutable { completion(std::move(result)); });
    });
}

}  // namespace outside::desktop
