// The application store's components: a lockup view shows one app of the store (its title,
// developer and install button); it loads from a lockup request (a store item identifier or a
// bundle identifier, of a kind, in a context, for a client), through the store components
// service, and tells its delegate when the load begins, finishes or fails and when the app's
// state changes (the person starts installing it). Lockup view groups make requests from
// bundle identifiers.
//
// This desktop has no application store: unless the host program installs a service, every
// load and every request fails with kStoreComponentsUnavailableError. Services answer on any
// thread; the views and groups tell their delegates there too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"

namespace outside::desktop {

inline constexpr const char* kStoreComponentsErrorDomain = "com.zantic.outside.StoreComponents";
inline constexpr std::int64_t kStoreComponentsUnavailableError = 1;

enum class StoreLockupSize : std::uint8_t { mini, small };
enum class StoreAppState : std::uint8_t { unknown, notInstalled, waiting, installing, installed };

// Where a lockup is shown: the browser's extension listings or the store's standard one.
struct StoreLockupContext {
    std::string name;
    static StoreLockupContext browserExtension() { return {"browserExtension"}; }
    static StoreLockupContext standard() { return {"standard"}; }
    bool operator==(const StoreLockupContext&) const = default;
};

inline constexpr const char* kStoreLockupKindApp = "app";

struct StoreLockupRequest {
    std::string identifier;  // the store item identifier
    std::string kind = kStoreLockupKindApp;
    StoreLockupContext context;
    std::string clientIdentifier;
};
using StoreLockupRequestPtr = std::shared_ptr<const StoreLockupRequest>;

// One loaded app of the store.
struct StoreLockup {
    std::string identifier;
    std::string title;
    // The developer team the app comes from; reading it may fail (a damaged record).
    Result<std::optional<std::string>> contentProviderTeamID = std::optional<std::string>();
};

class StoreComponentsService {
public:
    virtual ~StoreComponentsService();
    virtual void loadLockup(const StoreLockupRequest& request, std::function<void(Result<StoreLockup>)> completion) = 0;
    // The request of the store app that carries this bundle identifier.
    virtual void lockupRequestForBundleIdentifier(const std::string& bundleIdentifier, const StoreLockupContext& context,
                                                  std::function<void(Result<StoreLockupRequest>)> completion) = 0;
    // Shows the app of the request in the store (its product page).
    virtual void openProduct(const StoreLockupRequest& request) = 0;

    static std::shared_ptr<StoreComponentsService> shared();
    static void setShared(std::shared_ptr<StoreComponentsService> service);
};

class StoreLockupView;

class StoreLockupViewDelegate {
public:
    virtual ~StoreLockupViewDelegate() = default;
    virtual void lockupViewDidBeginRequest(const std::shared_ptr<StoreLockupView>& view) = 0;
    virtual void lockupViewDidFinishRequest(const std::shared_ptr<StoreLockupView>& view) = 0;
    virtual void lockupViewDidFailRequestWithError(const std::shared_ptr<StoreLockupView>& view, const Error& error) = 0;
    virtual void lockupViewAppStateDidChange(const std::shared_ptr<StoreLockupView>& view, StoreAppState state) = 0;
};

class StoreLockupViewGroup {
public:
    explicit StoreLockupViewGroup(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    void lockupRequestForBundleIdentifier(const std::string& bundleIdentifier, const StoreLockupContext& context,
                                          std::function<void(Result<StoreLockupRequest>)> completion) const;

private:
    std::string name_;
};

class StoreLockupView : public std::enable_shared_from_this<StoreLockupView> {
public:
    static std::shared_ptr<StoreLockupView> make() { return std::shared_ptr<StoreLockupView>(new StoreLockupView()); }

    void setSize(StoreLockupSize size);
    StoreLockupSize size() const;
    void setDelegate(const std::shared_ptr<StoreLockupViewDelegate>& delegate);
    void setGroup(std::shared_ptr<const StoreLockupViewGroup> group);
    std::shared_ptr<const StoreLockupViewGroup> group() const;
    // Starts loading the request through the shared service.
    void setRequest(StoreLockupRequestPtr request);
    StoreLockupRequestPtr request() const;
    // The loaded lockup; none before the load finished.
    std::optional<StoreLockup> lockup() const;
    StoreAppState appState() const;
    // What the store reports while the person installs the app.
    void setAppState(StoreAppState state);
    // The press of the tile: the store shows the tile's app. False, with nothing shown, when the
    // view has no request or there is no store service.
    bool accessibilityPerformPress();

private:
    StoreLockupView() = default;
    std::shared_ptr<StoreLockupViewDelegate> delegate() const;

    mutable std::mutex mutex_;
    StoreLockupSize size_ = StoreLockupSize::mini;
    std::weak_ptr<StoreLockupViewDelegate> delegate_;
    std::shared_ptr<const StoreLockupViewGroup> group_;
    StoreLockupRequestPtr request_;
    std::optional<StoreLockup> lockup_;
    StoreAppState appState_ = StoreAppState::unknown;
};

}  // namespace outside::desktop
