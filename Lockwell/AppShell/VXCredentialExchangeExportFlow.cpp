#include "Lockwell/AppShell/VXCredentialExchangeExportFlow.h"

#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/RequestPanes/HZLocalAuthenticationSheetView.h"
#include "Lockwell/ImportExport/VXCredentialExchangeViewController.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Flow = VXCredentialExchangeExportFlow;

namespace {

outside::Error cancelledError() {
    namespace exchange = outside::credentialexchange;
    return outside::Error::withDescription(std::string(exchange::errorDomain), static_cast<std::int64_t>(exchange::ErrorCode::cancelled),
                                           "The export ended before an app was chosen.");
}

}  // namespace

// The view service with this app as its host: the host's identity is this process's, and the
// host's side of the service is the flow.
class Flow::Service : public HZAuthorizationServiceViewController {
public:
    std::weak_ptr<Flow> flow;
    std::weak_ptr<KeystileHelperProtocol> host;

    outside::ipc::AuditToken hostAppAuditToken() const override { return outside::ipc::AuditToken::current(); }
    void remoteViewControllerProxy(RemoteProxyReply reply) override {
        if (auto connected = host.lock()) return reply(std::nullopt, connected);
        reply(outside::Error::withDescription("HZViewServiceErrorDomain", 1, "No host is connected."), nullptr);
    }
    // The service presents its sheet in a block it defers onto the main thread; the flow shows
    // the sheet once it is there.
    void deferBlockOntoMainThread(std::function<void()> block) override {
        HZViewServiceViewController::deferBlockOntoMainThread([block = std::move(block), weak = flow] {
            block();
            if (auto strong = weak.lock()) strong->sheetPresented();
        });
    }
};

// What the service tells its host: the negotiated version, or that the flow is to end.
class Flow::Host : public KeystileHelperProtocol {
public:
    std::weak_ptr<Flow> flow;

    void beginAuthorizationOnEndpoint(const JWXListenerEndpoint&, AuthorizationCompletion) override {}
    void awaitSheetDismissalWithHandler(std::function<void()>) override {}
    void presentSheetForNearbyDevice(const KRTPasskeyAutoFillFromNearbyDeviceOptions&, std::function<void()> completion) override {
        if (completion) completion();
    }
    void beginExportFlowOnEndpoint(const std::string&, std::function<void(std::optional<outside::Error>)> completion) override {
        if (completion) completion(cancelledError());
    }
    void cancelExportFlow() override {
        if (auto strong = flow.lock()) strong->cancel();
    }
    void continueExportWithNegotiatedFormatVersion(const std::string& formatVersion) override {
        if (auto strong = flow.lock()) strong->finish(formatVersion, std::nullopt);
    }
};

outside::Observable<std::shared_ptr<Flow>>& Flow::current() {
    static outside::Observable<std::shared_ptr<Flow>> shown{nullptr};
    return shown;
}

void Flow::install(Options options) {
    JWXAuthorizationRemotePresenter::setExportFlowHost(
        [options](const JWXPresentationAnchorRef& window, const std::string& endpoint, Completion completion) -> std::function<void()> {
            auto flow = begin(window ? window->windowIdentifier : std::string(), endpoint, std::move(completion), options);
            return [flow] { flow->cancel(); };
        });
}

void Flow::remove() { JWXAuthorizationRemotePresenter::setExportFlowHost(nullptr); }

std::shared_ptr<Flow> Flow::begin(std::string window, const std::string& endpoint, Completion completion, Options options) {
    auto flow = std::shared_ptr<Flow>(new Flow());
    flow->window = std::move(window);
    flow->options_ = std::move(options);
    flow->completion_ = std::move(completion);
    flow->service_ = std::make_shared<Service>();
    flow->host_ = std::make_shared<Host>();
    flow->service_->flow = flow;
    flow->service_->host = flow->host_;
    flow->host_->flow = flow;
    if (flow->options_.exchangeProxyFactory) flow->service_->exchangeProxyFactory = flow->options_.exchangeProxyFactory;
    outside::dispatch::Queue::main()->async([flow, endpoint] {
        // The service's completion ends the flow; it holds the flow until then.
        flow->service_->beginExportFlowOnEndpoint(endpoint, [flow](std::optional<outside::Error> error) {
            flow->ended_ = true;
            flow->finish(std::nullopt, error.value_or(cancelledError()));
            outside::dispatch::Queue::main()->async([flow] {
                if (current().get() == flow) current().set(nullptr);
            });
        });
    });
    return flow;
}

std::shared_ptr<HZExportViewController> Flow::sheet() const { return service_ ? service_->exportViewController() : nullptr; }

void Flow::cancel() {
    outside::dispatch::Queue::main()->async([self = shared_from_this()] {
        // Once the flow has ended (the picked app may be importing) there is nothing to end.
        if (self->ended_) return;
        // As the sheet's Cancel: the agent's operation ends too. Before the sheet is up, the
        // service ends the flow, which then counts as not launched.
        if (auto exchangeSheet = std::dynamic_pointer_cast<VXCredentialExchangeViewController>(self->sheet())) {
            exchangeSheet->viewDidLoad();  // a sheet not drawn yet has no view of its own
            if (const auto& view = exchangeSheet->hostedView()) return view->cancel();
            exchangeSheet->setViewDidCancel(true);
        }
        if (self->service_) self->service_->cancelExportFlow();
    });
}

void Flow::finish(std::optional<std::string> formatVersion, std::optional<outside::Error> error) {
    Completion completion;
    {
        std::lock_guard lock(mutex_);
        completion = std::exchange(completion_, nullptr);
    }
    if (completion) completion(std::move(formatVersion), std::move(error));
}

void Flow::sheetPresented() {
    auto presented = sheet();
    if (configured_ || !presented) return;
    configured_ = true;
    if (auto exchangeSheet = std::dynamic_pointer_cast<VXCredentialExchangeViewController>(presented)) {
        std::weak_ptr<Flow> weak = shared_from_this();
        // The password prompt is a sheet over the export sheet, there while it asks.
        exchangeSheet->presentAuthentication = [weak](std::shared_ptr<outside::auth::AuthenticationSheetController> prompt) {
            if (auto strong = weak.lock()) strong->authentication.set(std::move(prompt));
        };
    }
    current().set(shared_from_this());
}

Element Flow::body(Context& cx) const {
    auto presented = sheet();
    if (!presented) return Element();
    auto& prompts = const_cast<Flow*>(this)->authentication;
    auto prompt = observe(cx, prompts);
    // Closing the prompt is its Cancel.
    Binding<bool> asking([prompt] { return prompt != nullptr; },
                         [prompt](bool on) {
                             if (!on && prompt) prompt->cancel();
                         });
    return presented->body(cx).sheet(asking, [prompt] { return prompt ? Element(HZLocalAuthenticationSheetView{prompt}) : Element(); });
}
