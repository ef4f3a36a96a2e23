// The applications that open verification-code set-up links ("otpauth" and
// "otpauth-migration"): the candidates the desktop knows (every application that claims a
// scheme, each once, sorted by name), the current default, making the user's pick the
// default of both schemes, and moving the default to the password manager app when the
// system settings application still holds it. The vendor's own schemes ("zantic-otpauth",
// "zantic-otpauth-migration") always go to the password manager app when it moves.
//
// The truth lives in the desktop's scheme handler registry; the manager keeps no state of its
// own beyond what it publishes. A copy of the system settings application outside the
// system's applications directory is never a handler, and the system settings application is
// never offered in the list (though it may be the selected handler).
//
// Queue contract: main queue only. Lookups are synchronous; changes of a default run one after
// another and their completions come back on the main queue. No operation reports an error:
// failures are logged.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Observable.h"

namespace outside::desktop {
class URLSchemeHandlerRegistry;
}

struct VXOTPAuthHandler {
    std::string bundleIdentifier;
    std::string bundleDisplayName;

    const std::string& id() const { return bundleIdentifier; }
    friend bool operator==(const VXOTPAuthHandler&, const VXOTPAuthHandler&) = default;
};

template <>
struct std::hash<VXOTPAuthHandler> {
    std::size_t operator()(const VXOTPAuthHandler& h) const noexcept {
        return std::hash<std::string>{}(h.bundleIdentifier) * 31 + std::hash<std::string>{}(h.bundleDisplayName);
    }
};

class VXOTPAuthHandlerManager : public std::enable_shared_from_this<VXOTPAuthHandlerManager> {
public:
    using Done = std::function<void()>;
    static constexpr std::string_view systemSettingsBundleIdentifier = "com.zantic.systempreferences";

    // Loads the handlers at once. Over the desktop's registry when none is given.
    static std::shared_ptr<VXOTPAuthHandlerManager> make(std::shared_ptr<outside::desktop::URLSchemeHandlerRegistry> registry = nullptr);
    VXOTPAuthHandlerManager(const VXOTPAuthHandlerManager&) = delete;
    VXOTPAuthHandlerManager& operator=(const VXOTPAuthHandlerManager&) = delete;

    outside::Observable<std::vector<VXOTPAuthHandler>> availableHandlers;
    outside::Observable<std::optional<VXOTPAuthHandler>> selectedHandler;
    outside::Observable<std::string> selectedHandlerBundleIdentifier{std::string(systemSettingsBundleIdentifier)};
    // Whether the last successful lookup of "otpauth" found the system settings application as
    // its default.
    bool defaultHandlerWasSystemBeforeFiltering() const { return defaultHandlerWasSystemBeforeFiltering_; }

    void reloadHandlers();
    // "otpauth", then "otpauth-migration"; the second runs whatever became of the first.
    void setDefaultHandler(const std::string& bundleIdentifier, Done completion = nullptr);
    // "zantic-otpauth", then "zantic-otpauth-migration".
    void setZanticHandler(const std::string& bundleIdentifier, Done completion = nullptr);
    // The user's pick: both standard schemes go to it, then the handlers are read again.
    void selectHandler(const std::string& bundleIdentifier, Done completion = nullptr);
    void setSelectedHandler(const std::string& bundleIdentifier, Done completion = nullptr) { selectHandler(bundleIdentifier, std::move(completion)); }
    // Once the password manager app is installed: the standard schemes move to it when the
    // system settings application was their default, the vendor's schemes always.
    void migrateDefaultHandlerIfNeeded(Done completion = nullptr);

private:
    explicit VXOTPAuthHandlerManager(std::shared_ptr<outside::desktop::URLSchemeHandlerRegistry> registry);
    // One of the workspace's handler changes (URLSchemeHandlerRegistryExtras.h).
    using HandlerChange = void (*)(const outside::desktop::URLSchemeHandlerRegistry&, const std::string&,
                                   std::function<void(bool, const std::optional<outside::Error>&)>);
    void setHandlers(const std::string& bundleIdentifier, HandlerChange first, std::string_view firstScheme, HandlerChange second,
                     std::string_view secondScheme, bool logsError, Done completion);

    std::shared_ptr<outside::desktop::URLSchemeHandlerRegistry> registry_;
    bool defaultHandlerWasSystemBeforeFiltering_ = false;
};
