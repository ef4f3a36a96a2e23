// Stands between a host that embeds the password manager's settings (a settings shell, the
// browser's settings) and the shared navigation state: the host hands it resource keys to
// reveal ("Security", "Options", "Tallykeep", "RecentlyDeleted", "ShowDetails=<id>", a
// verification-code link or a password manager link) and the coordinator turns each into
// changes of the state. The browser's settings also pass it the password manager links and
// verification-code links they receive.
//
// While it has a host, its state is the process's keeper of the pane's navigation paths
// (VXSystemSettingsNavigationManager::current()), so the account store can drop a path to a
// recently deleted page left empty; without a host, or once the coordinator is gone, it is not.
//
// revealElementForKey, willSelect and the host reference may be used from any thread (a mutex
// guards the host reference); the link handlers and every change of the state run on the main
// queue.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Desktop/SettingsExtension.h"

class VXPasswordManagerState;

class VXExtensionCoordinator : public outside::desktop::SettingsExtensionCoordinator,
                               public std::enable_shared_from_this<VXExtensionCoordinator> {
public:
    static std::shared_ptr<VXExtensionCoordinator> make(std::shared_ptr<VXPasswordManagerState> appState);
    ~VXExtensionCoordinator() override;

    const std::shared_ptr<VXPasswordManagerState>& appState() const { return appState_; }
    std::shared_ptr<outside::desktop::SettingsExtensionHost> settingsHost() const;
    void setSettingsHost(std::shared_ptr<outside::desktop::SettingsExtensionHost> host);

    void willSelect(std::function<void()> body) override;
    // Logs the key and reveals it later, on the main queue.
    void revealElementForKey(const std::string& key) override;

    // Main queue.
    void handlePasswordManagerURL(const outside::URL& url);
    void handleOTPAuthURL(const outside::URL& url, const std::optional<outside::URL>& pageURL);

private:
    explicit VXExtensionCoordinator(std::shared_ptr<VXPasswordManagerState> appState);
    void reveal(const std::string& key);
    void showDetails(const std::string& serializedStableID);

    const std::shared_ptr<VXPasswordManagerState> appState_;
    mutable std::mutex hostMutex_;
    std::shared_ptr<outside::desktop::SettingsExtensionHost> settingsHost_;  // guarded by hostMutex_
};
