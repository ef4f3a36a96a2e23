// One installed application extension as the extension registry hands it out: its identifier,
// its declared attributes, its information dictionary and its plug-in record (where it and
// its containing app live, its entitlements and the user's election of it).
//
// The registry hands out one object per extension for its whole life, so objects may be
// compared by address. Everything but the election, the request callbacks and the attached
// objects is immutable; the election is read from and written to the application registry.
// Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/BundleRecord.h"

namespace outside::desktop {

class ExtensionRegistry;

class Extension {
public:
    // Information-dictionary key of the name the extension shows.
    static constexpr std::string_view kBundleDisplayNameKey = "CFBundleDisplayName";
    // The extension point of app extensions that carry a web extension, and the attribute
    // naming their web extension folder (relative to the app's manifest).
    static constexpr std::string_view kWebExtensionPointIdentifier = "com.zantic.Lumora.web-extension";
    static constexpr std::string_view kWebExtensionResourcesAttribute = "WebExtensionResources";

    // A web extension that is a folder of the browser's own (no app contains it), known by
    // `identifier` and marked with the attribute `kind`; it belongs to no registry.
    static std::shared_ptr<Extension> webExtensionFolder(const std::filesystem::path& folder, std::string identifier, std::string name,
                                                         std::string_view kind);

    Extension(BundleRecord record, std::optional<BundleRecord> containingApp, std::weak_ptr<ExtensionRegistry> registry);

    const std::string& identifier() const { return record_.bundleIdentifier; }
    const Value::Dictionary& attributes() const { return record_.attributes; }
    // A value of the information dictionary: the display name and the bundle identifier.
    std::optional<Value> infoValue(std::string_view key) const;
    const std::string& localizedName() const { return record_.localizedName; }
    const BundleRecord& record() const { return record_; }

    // The plug-in record.
    const std::filesystem::path& bundleURL() const { return record_.bundleURL; }
    // The manifest of the containing app (empty when the app is unknown).
    std::filesystem::path containingAppURL() const;
    std::string containingAppLocalizedName() const;
    const std::optional<BundleRecord>& containingApp() const { return containingApp_; }
    const Value::Dictionary& entitlements() const { return record_.entitlements; }
    // 1 elected to use, 2 elected to ignore, 0 never asked; bits 8 to 15 are flags.
    std::int64_t userElection() const;
    // Writes the election and lets the registry's matching sessions see the change.
    Status setUserElection(std::int64_t election);

    // A request the host sent to the extension ends in one of three ways. Whoever runs the
    // extension's requests reports the end with requestCompleted/Cancelled/Interrupted; the
    // callbacks installed here hear of it (outside any lock of this object).
    struct RequestCallbacks {
        std::function<void(const std::string& requestIdentifier, const Value::Array& items)> completed;
        std::function<void(const std::string& requestIdentifier, const Error& error)> cancelled;
        std::function<void(const std::string& requestIdentifier)> interrupted;
    };
    // Replaces whatever callbacks were installed. An end reported while no callback could take
    // it (a program that exits before anyone listens) is kept and heard by the next callbacks
    // installed, so no request's end is lost.
    void setRequestCallbacks(RequestCallbacks callbacks);
    void requestCompleted(const std::string& requestIdentifier, const Value::Array& items) const;
    void requestCancelled(const std::string& requestIdentifier, const Error& error) const;
    void requestInterrupted(const std::string& requestIdentifier) const;
    // Asks the runner of the extension's requests to stop one (the runner's handler, when set).
    void cancelExtensionRequest(const std::string& requestIdentifier) const;
    // The request interruption block: called for every request reported interrupted, before
    // the callbacks and whether or not any are installed (the one who starts the requests sets
    // it; the callbacks belong to whoever waits for their ends). Replaces the one set before.
    void setRequestInterruptionBlock(std::function<void(const std::string& requestIdentifier)> block);
    void setCancelRequestHandler(std::function<void(const std::string& requestIdentifier)> handler);

    // Objects other libraries attach to the extension under their own key; kept as long as
    // the extension lives.
    std::shared_ptr<void> attachedObject(std::string_view key) const;
    void attachObject(std::string_view key, std::shared_ptr<void> object);

private:
    struct MutableState {
        std::mutex mutex;
        RequestCallbacks callbacks;
        // Ends no callback took yet, oldest first (a few at most).
        std::vector<std::function<void(const RequestCallbacks&)>> undelivered;
        std::function<void(const std::string&)> cancelRequest;
        std::function<void(const std::string&)> requestInterruption;
        std::vector<std::pair<std::string, std::shared_ptr<void>>> attached;
    };
    RequestCallbacks callbacks() const;
    // Runs `deliver` with the installed callbacks when `takesIt` says they can, or keeps it.
    void deliverOrKeep(bool (*takesIt)(const RequestCallbacks&), std::function<void(const RequestCallbacks&)> deliver) const;

    BundleRecord record_;
    std::optional<BundleRecord> containingApp_;
    std::weak_ptr<ExtensionRegistry> registry_;
    std::shared_ptr<MutableState> state_ = std::make_shared<MutableState>();
};

using ExtensionPtr = std::shared_ptr<Extension>;

}  // namespace outside::desktop
