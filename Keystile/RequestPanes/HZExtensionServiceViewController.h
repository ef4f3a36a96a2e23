// The extension side of showing a provider extension's view in the host. The host, through
// HZExtensionServiceProtocol, names the request; the service view controller finds that
// request's extension context, keeps it, and embeds the principal view controller's view (when
// it has one) in its own view, pinned to all four edges, in a borderless window of its own
// sized to the view.
//
// The window the extension's view lives in is the extension's own; the host side
// (HZExtensionRemoteViewController) keeps the place the view goes, a window slot whose
// identifier reaches the extension's context (HZCredentialProviderExtensionContext::hostWindow),
// and the extension's program shows its window inside it.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZCredentialProviderExtensionContext.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Interface.h"
#include "Outside/UI/UI.h"

// Host → view service.
class HZExtensionServiceProtocol {
public:
    virtual ~HZExtensionServiceProtocol() = default;
    virtual void connectToExtensionContextWithRequestIdentifier(const std::string& requestIdentifier, std::function<void()> completionHandler) = 0;
};

// A size in points.
struct HZExtensionViewSize {
    double width = 0, height = 0;
    bool operator==(const HZExtensionViewSize&) const = default;
};

// What a principal view controller offers to be shown: its view and the size that fits it.
class HZExtensionViewProviding {
public:
    virtual ~HZExtensionViewProviding() = default;
    virtual std::optional<outside::ui::Element> view() const = 0;
    virtual HZExtensionViewSize fittingSize() const = 0;
};

// The interface of HZExtensionServiceProtocol on a connection, made once.
const std::shared_ptr<const outside::ipc::Interface>& HZExtensionServiceInterface();

class HZExtensionServiceViewController : public HZExtensionServiceProtocol,
                                         public std::enable_shared_from_this<HZExtensionServiceViewController> {
public:
    // The window the controller's view is the content of: borderless, at the origin, 1 × 1
    // point until a child view gives it its size, kept when closed.
    struct Window {
        bool borderless = true;
        bool releasedWhenClosed = false;
        bool deferred = true;
        HZExtensionViewSize contentSize{1, 1};
    };

    static const std::shared_ptr<const outside::ipc::Interface>& exportedInterface() { return HZExtensionServiceInterface(); }

    void loadView();
    const std::optional<Window>& window() const { return window_; }
    const std::shared_ptr<HZCredentialProviderExtensionContext>& extensionContext() const { return extensionContext_; }
    // The embedded view, pinned to all four edges; nothing before a child is connected.
    const std::optional<outside::ui::Element>& childView() const { return childView_; }
    bool hasChildViewController() const { return child_ != nullptr; }

    void connectToExtensionContextWithRequestIdentifier(const std::string& requestIdentifier, std::function<void()> completionHandler) override;
    // Serves the protocol's calls of a connection on this controller.
    std::shared_ptr<outside::ipc::ExportedObject> exportedObject();

    // The controller's view: the child, filling it.
    outside::ui::Element body(outside::ui::Context& cx) const;
    mutable outside::Observable<std::uint64_t> revision{0};

private:
    void connectChildView();

    std::optional<Window> window_;
    std::shared_ptr<HZCredentialProviderExtensionContext> extensionContext_;
    std::shared_ptr<HZExtensionPrincipalObject> child_;
    std::optional<outside::ui::Element> childView_;
};

// Shows a service view controller.
struct HZExtensionServiceView {
    std::shared_ptr<HZExtensionServiceViewController> controller;
    bool operator==(const HZExtensionServiceView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const { return controller ? controller->body(cx) : outside::ui::EmptyView(); }
};
