// The saved Wi-Fi networks the password manager lists, the network joined now, and their
// search. The store reads them from the desktop's Wi-Fi configuration service, reloads on
// every event the service reports, and forgets networks there. With the
// "ShowDemoWiFiNetworks" preference, the demo settings' "StoreDemoMode" or the password
// manager's test mode, a fixed demo set takes the service's place (the desktop's store-demo
// flag of the commerce settings counts too); the preference is observed, so turning it on or
// off swaps the lists at once, and events of the service leave the demo set as it is.
//
// Passwords are read from the service only when the person reveals, copies or shares one
// (readPassword); a loaded network carries none.
//
// Queue contract: create and use it on the main queue; observers are told there. Every call to
// the service runs on the store's own serial queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"

class VXWiFiNetworksStoreTestAccess;

namespace outside {
class Defaults;
}

class VXWiFiNetworksStore : public std::enable_shared_from_this<VXWiFiNetworksStore> {
public:
    // A published value that everyone reads and observes and only the store sets.
    template <typename T>
    class Published : public outside::Observable<T> {
    public:
        using outside::Observable<T>::Observable;

    private:
        friend class VXWiFiNetworksStore;
        friend class VXWiFiNetworksStoreTestAccess;
        using outside::Observable<T>::set;
        using outside::Observable<T>::setAndNotify;
        using outside::Observable<T>::setShared;
    };

    // The stored state, in this order.
    // The saved networks in the service's order (or the demo set); two may share an identifier.
    Published<std::vector<VXWiFiNetwork>> savedNetworks;

private:
    // Rebuilt from savedNetworks after every assignment; of two entries with one identifier,
    // the later one wins.
    std::unordered_map<VXWiFiNetwork::ID, VXWiFiNetwork> savedNetworksByID;

public:
    // The network joined now.
    Published<std::optional<VXWiFiNetwork>> activeWiFiNetwork;
    // False until the first load (the service's networks or the demo set) is applied.
    Published<bool> loadedNetworks{false};

private:
    // A Boolean of a defaults domain bound to its key: read anew each time, `defaultValue`
    // when unset.
    struct StoredDefault {
        std::shared_ptr<outside::Defaults> defaults;
        std::string key;
        bool defaultValue = false;
        bool get() const;
    };
    // "ShowDemoWiFiNetworks" of the password manager's defaults, which the debug settings write.
    StoredDefault preferShowingDemoWiFiNetworks;
    // The observation of the demo preference. A subscription handle is move-only and has no
    // value to order by, so the set holds each through a pointer, one entry per subscription.
    std::set<std::shared_ptr<outside::Subscription>> subscriptions;
    struct VXWiFiInterface;
    std::shared_ptr<VXWiFiInterface> interface;  // none for a store of a fixed list

public:
    // The store over the Wi-Fi configuration service, with a new interface object: starts
    // monitoring and loading at once. It reports itself loaded once the service's networks (or
    // the demo set) are applied.
    static std::shared_ptr<VXWiFiNetworksStore> make();
    // The dependency store's Wi-Fi networks store, read anew (through its item store manager,
    // so an override of the manager counts); null when there is none.
    static std::shared_ptr<VXWiFiNetworksStore> current();
    ~VXWiFiNetworksStore();

    // The saved network with this identifier (the later one when two share it).
    bool contains(const VXWiFiNetwork::ID& id) const;
    std::optional<VXWiFiNetwork> savedNetwork(const VXWiFiNetwork::ID& id) const;

    // Forgets one network: nothing in demo mode or for a managed network; otherwise every entry
    // equal to it leaves the list before this returns and the service forgets its profile.
    // `completion` runs on the main queue when the service is done.
    void forgetNetwork(const VXWiFiNetwork& network, std::function<void()> completion = {});
    // Forgets the saved networks with these identifiers one after another, waits two seconds
    // for the service to settle and reloads; completion on the main queue after the reload.
    void forgetNetworks(const std::set<VXWiFiNetwork::ID>& ids, std::function<void()> completion);

    struct ScoredNetworks {
        std::vector<VXWiFiNetwork> networks;
        std::unordered_map<VXWiFiNetwork::ID, int> scores;
    };
    // The networks of filterWithScores (below) alone.
    static std::vector<VXWiFiNetwork> filter(const std::vector<VXWiFiNetwork>& networks, std::string_view searchText,
                                             const std::optional<VXWiFiNetwork::ID>& activeNetworkID);

    // Networks whose name or descriptive text ("Managed", "Personal Hotspot" or the security
    // type) contains the text, ignoring case as the person's language has it, in input order.
    // With fuzzy search on, networks are found and scored by KRTFuzzyStringMatch: the name with
    // weight 4, else the descriptive text with weight 0, else, when the text begins "Wi-Fi" or
    // "WLAN" (without case, diacritics, spaces or hyphens: "wifi", "wl"), every network with a
    // weighted match of 0; the joined network scores one more. Dictionary words count where
    // KRTFeatureAvailability allows them. `isCancelled`, when given, is asked before each
    // network: a search cancelled midway finds nothing. With fuzzy search off, `scores` is
    // empty. Type-level, so that the item store manager and the compact list search without a
    // store; a store's own search (`store->filterWithScores(...)`) is the same.
    static ScoredNetworks filterWithScores(const std::vector<VXWiFiNetwork>& networks, std::string_view searchText,
                                           const std::optional<VXWiFiNetwork::ID>& activeNetworkID,
                                           const std::function<bool()>& isCancelled = {});

    // The network's password: the one it carries, else the one the service keeps (read now),
    // else none; `done` runs on the main queue. A failed read is logged without the password.
    void readPassword(const VXWiFiNetwork& network, std::function<void(std::optional<std::string>)> done);

private:
    VXWiFiNetworksStore();
    // A store of a fixed list without a service, reported loaded on a later turn of the main
    // queue: the stores tests fill (VXWiFiNetworksStoreTestAccess).
    static std::shared_ptr<VXWiFiNetworksStore> makeWithNetworks(std::vector<VXWiFiNetwork> networks);
    // The demo set: three personal networks and, on internal installs, a managed one.
    static std::vector<VXWiFiNetwork> demoNetworks();
    bool shouldShowDemoNetworks() const;
    void observeDemoPreference();
    void refreshNetworks();
    void startService();
    void loadNetworks(std::function<void()> done = {});
    void loadDemoNetworks();

    // Assigns the list and rebuilds savedNetworksByID from it.
    void setSavedNetworks(std::vector<VXWiFiNetwork> networks);

    friend class VXWiFiNetworksStoreTestAccess;
};
