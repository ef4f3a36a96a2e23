// The host's stand-in for an extension's view during a request with interface: the view the
// request's controller embeds, pinned to its own view. The extension draws into it from its
// process: the host keeps a window slot of its own for it, whose identifier it hands to the
// extension (the raw message {"hostWindow": <identifier>} on the request's connection), and the
// extension shows its window inside. The host never takes a window the extension names.
//
// The remote view controller is asked for (requestViewControllerWithConnection) with the
// parameters of the extension's view service; its service proxy is the extension's service
// view controller (HZExtensionServiceViewController, in the extension's program) as the host
// calls it. Both travel as raw messages on the request's connection
// (HZCredentialProviderInterfaces.h).
//
// Main queue only, but for the request and the service proxy, which any thread may use.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/UI/ForeignWindow.h"

namespace outside::ipc {
class Connection;
}
class HZExtensionServiceProtocol;

class HZExtensionRemoteViewController {
public:
    // What names the extension's view service and its view controller.
    struct Parameters {
        std::string serviceBundleIdentifier;
        std::string serviceViewControllerClassName;
    };
    // With the remote view controller, or with none and the error; on a queue of the connection.
    using RequestHandler = std::function<void(std::shared_ptr<HZExtensionRemoteViewController> viewController, std::optional<outside::Error> error)>;
    // Asks the extension's program at the other end of `connection` for the service view
    // controller that `parameters` name.
    static void requestViewControllerWithConnection(const std::shared_ptr<outside::ipc::Connection>& connection, Parameters parameters,
                                                    RequestHandler handler);
    // The extension's service view controller; none for a controller not made by a request.
    const std::shared_ptr<HZExtensionServiceProtocol>& serviceProxy() const { return serviceProxy_; }

    struct View {
        bool translatesAutoresizingMaskIntoConstraints = true;
    };
    // A plain empty view, made once.
    View& view() { return view_; }
    const View& view() const { return view_; }
    // Where the extension's window goes; its identifier is 0 until a view shows the slot.
    const std::shared_ptr<outside::ui::WindowSlot>& windowSlot() const { return windowSlot_; }

private:
    std::shared_ptr<HZExtensionServiceProtocol> serviceProxy_;
    View view_;
    std::shared_ptr<outside::ui::WindowSlot> windowSlot_ = std::make_shared<outside::ui::WindowSlot>();
};

// The name the library's interface gives the same class.
using _HZExtensionRemoteViewController = HZExtensionRemoteViewController;
