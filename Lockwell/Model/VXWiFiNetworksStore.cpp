#include "Lockwell/Model/VXWiFiNetworksStore.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTFuzzyStringMatch.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

constexpr const char* kShowDemoNetworksKey = "ShowDemoWiFiNetworks";
// How long the service is given to settle after forgetting several networks.
constexpr auto kSettleAfterForgetting = std::chrono::seconds(2);

icu::UnicodeString unicodeOf(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

// Letter case as the person's language has it (a Turkish capital I is a dotless i), then
// folded, so that the rest of case (a sharp s and "SS") compares alike.
icu::UnicodeString foldedCase(std::string_view s) {
    auto text = unicodeOf(s);
    text.toLower(icu::Locale::getDefault()).foldCase();
    return text;
}

bool containsIgnoringCase(std::string_view text, const icu::UnicodeString& foldedNeedle) {
    return foldedCase(text).indexOf(foldedNeedle) >= 0;
}

// Without case and diacritics (no language's rules), spaces and hyphens left out: the form in
// which a search text names the Wi-Fi category.
icu::UnicodeString categoryForm(std::string_view s) {
    auto text = unicodeOf(s);
    text.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
        auto decomposed = nfd->normalize(text, status);
        if (U_SUCCESS(status)) text = std::move(decomposed);
    }
    icu::UnicodeString out;
    for (std::int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (c == u' ' || c == u'-' || u_charType(c) == U_NON_SPACING_MARK) continue;
        out.append(c);
    }
    return out;
}

// True when the search text is the beginning of the localised "Wi-Fi" or "WLAN".
bool namesWiFiCategory(std::string_view searchText) {
    const auto typed = categoryForm(searchText);
    if (typed.isEmpty()) return false;
    for (const char* word : {"Wi-Fi", "WLAN"})
        if (categoryForm(VXLocalizedString(word)).startsWith(typed)) return true;
    return false;
}

std::string descriptiveText(const VXWiFiNetwork& n) {
    if (n.isManagedByProfile) return VXLocalizedString("Managed");
    if (n.isPersonalHotspot) return VXLocalizedString("Personal Hotspot");
    return n.localizedSecurityType();
}

bool demoSettingsStoreDemoMode() {
    auto suite = outside::Defaults::forDomain("com.zantic.demo-settings");
    return suite.ok() && lumora_boolForKey(*suite.value(), "StoreDemoMode", false);
}

// The desktop's store-demo flag: a Boolean of the commerce settings; missing or not a number,
// it is off.
bool commerceStoreDemoMode() {
    auto commerce = outside::Defaults::forDomain("com.zantic.commerce");
    if (!commerce.ok()) return false;
    const auto value = commerce.value()->objectForKey("StoreDemoMode");
    if (!value || !(value->isBool() || value->isNumber())) return false;
    if (auto flag = value->asBool()) return *flag;
    return value->asDouble().value_or(0) != 0;
}

}  // namespace

bool VXWiFiNetworksStore::StoredDefault::get() const { return lumora_boolForKey(*defaults, key, defaultValue); }

// The store's companion: the service and the queue every call to it runs on. Released with
// the store; the interface is invalidated then.
struct VXWiFiNetworksStore::VXWiFiInterface : std::enable_shared_from_this<VXWiFiNetworksStore::VXWiFiInterface> {
    // The serial queue every call to the service runs on. It is the companion's executor
    // itself: C++ has no actors whose executor could be set apart from their queue, so there is
    // no `unownedExecutor` beside it. Nor is there a pool of released objects to drain after
    // each work item: what a call makes is freed when it ends.
    std::shared_ptr<outside::dispatch::Queue> executorQueue = outside::dispatch::Queue::makeSerial("com.zantic.Velloway.Lockwell.VXWiFiInterface");
    // The service's interface object, made with the companion.
    std::shared_ptr<outside::wifi::WiFiInterface> interface = std::make_shared<outside::wifi::WiFiInterface>();

    // Installs the handler every event calls, activates the interface, then monitors profile
    // changes (30) and, only when that worked, changes of the current network (2). Runs on the
    // executor queue; `started` follows there.
    void startMonitoring(std::function<void()> eventHandler, std::function<void()> started) {
        executorQueue->async([this, self = shared_from_this(), eventHandler = std::move(eventHandler), started = std::move(started)] {
            interface->setEventHandler(eventHandler);
            interface->activate();
            outside::Error error;
            if (!interface->startMonitoringEventType(outside::wifi::WiFiInterface::profilesChanged, &error) ||
                !interface->startMonitoringEventType(outside::wifi::WiFiInterface::currentNetworkChanged, &error))
                KRTLog::vorerodid().error("Failed to start monitoring Wi-Fi network events. {}", {outside::log::Pub(error.debugDescription())});
            if (started) started();
        });
    }
    void suspend() {
        executorQueue->async([this, self = shared_from_this()] { interface->suspend(); });
    }
    // `then` follows on the executor queue.
    void resume(std::function<void()> then) {
        executorQueue->async([this, self = shared_from_this(), then = std::move(then)] {
            interface->resume();
            if (then) then();
        });
    }

    struct Loaded {
        std::vector<VXWiFiNetwork> networks;
        std::optional<VXWiFiNetwork> active;
    };

    std::optional<std::string> password(const outside::wifi::KnownNetworkProfile& profile) {
        if (!interface) return std::nullopt;  // a store without the settings service knows no password
        outside::Error error;
        auto password = interface->passwordForKnownNetworkProfile(profile, &error);
        if (!password)
            KRTLog::vorerodid().error("Failed to read the password for a known Wi-Fi network profile. {}",
                                      {outside::log::Pub(error.debugDescription())});
        return password;
    }
    // Passwords are not read here: a loaded network names whether it has one.
    Loaded loadKnownNetworks() {
        Loaded loaded;
        for (const auto& profile : interface->knownNetworkProfiles().value_or(std::vector<outside::wifi::KnownNetworkProfilePtr>{}))
            if (auto network = VXWiFiNetwork::make(profile, std::nullopt)) loaded.networks.push_back(std::move(*network));
        if (auto current = interface->currentKnownNetworkProfile()) loaded.active = VXWiFiNetwork::make(current, std::nullopt);
        return loaded;
    }
    void forget(const VXWiFiNetwork& network) {
        if (!network.profile) return;
        // Both copies of the password go (the user's and the system's), then the profile; the
        // interface's answers are not waited on by the person, so their errors are dropped.
        // The system mode is set on a copy: the profile is shared with the values the main
        // queue compares.
        outside::Error ignored;
        auto profile = *network.profile;
        profile.setSystemMode(false);
        interface->setPassword(std::nullopt, profile, &ignored);
        profile.setSystemMode(true);
        interface->setPassword(std::nullopt, profile, &ignored);
        interface->removeKnownNetworkProfile(profile, outside::wifi::WiFiInterface::removedByUser, &ignored);
    }
    ~VXWiFiInterface() {
        if (interface) interface->invalidate();
    }
};

VXWiFiNetworksStore::VXWiFiNetworksStore() : preferShowingDemoWiFiNetworks{vx_defaults(), kShowDemoNetworksKey, false} {}
VXWiFiNetworksStore::~VXWiFiNetworksStore() = default;

std::shared_ptr<VXWiFiNetworksStore> VXWiFiNetworksStore::makeWithNetworks(std::vector<VXWiFiNetwork> networks) {
    std::shared_ptr<VXWiFiNetworksStore> store(new VXWiFiNetworksStore());
    outside::dispatch::Queue::main()->async([store, networks = std::move(networks)] {
        store->setSavedNetworks(networks);
        store->loadedNetworks.set(true);
    });
    return store;
}

std::shared_ptr<VXWiFiNetworksStore> VXWiFiNetworksStore::make() {
    std::shared_ptr<VXWiFiNetworksStore> store(new VXWiFiNetworksStore());
    store->interface = std::make_shared<VXWiFiInterface>();
    // Not loaded until the first load is applied: the demo set at once, else the service's
    // networks when it answers (an absent or failing service answers with none).
    if (store->shouldShowDemoNetworks() || KRTProcessInfo::runsInPasswordManagerTestMode()) store->loadDemoNetworks();
    store->startService();
    store->observeDemoPreference();
    return store;
}

bool VXWiFiNetworksStore::shouldShowDemoNetworks() const {
    return preferShowingDemoWiFiNetworks.get() || demoSettingsStoreDemoMode() || commerceStoreDemoMode();
}

void VXWiFiNetworksStore::observeDemoPreference() {
    // New values only (not the one it has now), on the main queue, a value equal to the one
    // delivered before dropped: each turns the demo set on or off at once.
    std::weak_ptr<VXWiFiNetworksStore> weak = shared_from_this();
    auto delivered = std::make_shared<std::optional<bool>>();
    subscriptions.insert(std::make_shared<outside::Subscription>(preferShowingDemoWiFiNetworks.defaults->addObserver(
        preferShowingDemoWiFiNetworks.key, [weak, delivered](const std::string&, const std::optional<outside::Value>&) {
            outside::dispatch::Queue::main()->async([weak, delivered] {
                auto self = weak.lock();
                if (!self) return;
                const bool preferred = self->preferShowingDemoWiFiNetworks.get();
                if (*delivered == preferred) return;
                *delivered = preferred;
                self->refreshNetworks();
            });
        })));
}

void VXWiFiNetworksStore::refreshNetworks() {
    if (shouldShowDemoNetworks() || KRTProcessInfo::runsInPasswordManagerTestMode()) loadDemoNetworks();
    else loadNetworks();
}

void VXWiFiNetworksStore::startService() {
    std::weak_ptr<VXWiFiNetworksStore> weak = shared_from_this();
    // Every event reloads; what it says is not read.
    interface->startMonitoring(
        [weak] {
            outside::dispatch::Queue::main()->async([weak] {
                if (auto self = weak.lock()) self->loadNetworks();
            });
        },
        [weak] {
            outside::dispatch::Queue::main()->async([weak] {
                if (auto self = weak.lock()) self->loadNetworks();
            });
        });
}

void VXWiFiNetworksStore::loadNetworks(std::function<void()> done) {
    auto finish = [done] {
        if (done) done();
    };
    // The demo set stays as it is while it shows: rebuilt, its networks would be new values
    // (new dates), and a pane showing one would lose its open sheet or confirmation.
    if (!interface || shouldShowDemoNetworks() || KRTProcessInfo::runsInPasswordManagerTestMode()) return finish();
    std::weak_ptr<VXWiFiNetworksStore> weak = shared_from_this();
    auto companion = interface;
    companion->executorQueue->async([weak, companion, finish] {
        auto loaded = companion->loadKnownNetworks();
        outside::dispatch::Queue::main()->async([weak, loaded = std::move(loaded), finish]() mutable {
            auto self = weak.lock();
            // Demo or test mode came on meanwhile: the demo set stays.
            if (self && !self->shouldShowDemoNetworks() && !KRTProcessInfo::runsInPasswordManagerTestMode()) {
                self->setSavedNetworks(std::move(loaded.networks));
                self->activeWiFiNetwork.set(std::move(loaded.active));
                self->loadedNetworks.set(true);
            }
            finish();
        });
    });
}

std::vector<VXWiFiNetwork> VXWiFiNetworksStore::demoNetworks() {
    struct Demo {
        const char* name;
        const char* password;
        bool managed;
        std::uint64_t strongest;
    };
    std::vector<Demo> demos = {{"Home Wi-Fi", "tobzel-Wirnak-4gadsu", false, 64},
                               {"Caf\u00e9 Wi-Fi", "kemrot-pudLe7-qavnix", false, 64},
                               {"Work Wi-Fi", "silbup-gornoV-jetwa3", false, 64}};
    if (KRTFeatureAvailability::isInternalInstall()) demos.push_back({"Managed Wi-Fi", nullptr, true, 32});
    const auto now = outside::dispatch::wallNow();
    std::vector<VXWiFiNetwork> networks;
    for (const auto& demo : demos) {
        VXWiFiNetwork n;
        n.id = VXWiFiNetwork::ID{demo.name};
        n.ssid = demo.name;
        if (demo.password) n.password = demo.password;
        n.addedAtDate = now;
        n.lastJoinedDate = now;
        n.isManagedByProfile = demo.managed;
        n.strongestSupportedSecurityType = demo.strongest;
        networks.push_back(std::move(n));
    }
    return networks;
}

void VXWiFiNetworksStore::loadDemoNetworks() {
    auto demo = demoNetworks();
    auto first = demo.front();
    setSavedNetworks(std::move(demo));
    activeWiFiNetwork.set(std::move(first));
    loadedNetworks.set(true);
}

void VXWiFiNetworksStore::setSavedNetworks(std::vector<VXWiFiNetwork> networks) {
    // The map first: an observer of the list that looks a network up finds the new one.
    savedNetworksByID.clear();
    for (const auto& network : networks) savedNetworksByID.insert_or_assign(network.id, network);
    savedNetworks.set(std::move(networks));
}

bool VXWiFiNetworksStore::contains(const VXWiFiNetwork::ID& id) const { return savedNetworksByID.contains(id); }

std::optional<VXWiFiNetwork> VXWiFiNetworksStore::savedNetwork(const VXWiFiNetwork::ID& id) const {
    const auto found = savedNetworksByID.find(id);
    if (found == savedNetworksByID.end()) return std::nullopt;
    return found->second;
}

VXWiFiNetworksStore::ScoredNetworks VXWiFiNetworksStore::filterWithScores(const std::vector<VXWiFiNetwork>& networks,
                                                                          std::string_view searchText,
                                                                          const std::optional<VXWiFiNetwork::ID>& activeNetworkID,
                                                                          const std::function<bool()>& isCancelled) {
    ScoredNetworks out;
    const auto text = foldedCase(searchText);
    if (!KRTFeatureAvailability::isTallykeepAppFuzzySearchEnabled()) {
        for (const auto& n : networks)
            if (containsIgnoringCase(n.ssid, text) || containsIgnoringCase(descriptiveText(n), text)) out.networks.push_back(n);
        return out;
    }
    const bool dictionaryWords = KRTFeatureAvailability::isTallykeepAppFuzzySearchDictionarySubstringMatchingEnabled();
    const auto categoryMatch =
        namesWiFiCategory(searchText) ? std::optional(KRTFuzzyStringMatch::weightedMatch(/*scoreWeight=*/0)) : std::nullopt;
    for (const auto& n : networks) {
        if (isCancelled && isCancelled()) return {};
        auto match = KRTFuzzyStringMatch::match(n.ssid, searchText, /*scoreWeight=*/4, dictionaryWords);
        if (!match) match = KRTFuzzyStringMatch::match(descriptiveText(n), searchText, /*scoreWeight=*/0, dictionaryWords);
        if (!match) match = categoryMatch;
        if (!match) continue;
        out.networks.push_back(n);
        out.scores[n.id] = match->score + (activeNetworkID && *activeNetworkID == n.id ? 1 : 0);
    }
    return out;
}

std::vector<VXWiFiNetwork> VXWiFiNetworksStore::filter(const std::vector<VXWiFiNetwork>& networks, std::string_view searchText,
                                                       const std::optional<VXWiFiNetwork::ID>& activeNetworkID) {
    return filterWithScores(networks, searchText, activeNetworkID).networks;
}

void VXWiFiNetworksStore::forgetNetwork(const VXWiFiNetwork& network, std::function<void()> completion) {
    auto finish = [completion] {
        if (completion) completion();
    };
    // A network a configuration profile installed stays: only its profile can remove it.
    if (network.isManagedByProfile || (interface && shouldShowDemoNetworks())) return finish();
    auto remaining = savedNetworks.get();
    std::erase(remaining, network);
    setSavedNetworks(std::move(remaining));
    if (!interface) return finish();
    auto companion = interface;
    companion->executorQueue->async([companion, network, finish] {
        companion->forget(network);
        outside::dispatch::Queue::main()->async(finish);
    });
}

void VXWiFiNetworksStore::forgetNetworks(const std::set<VXWiFiNetwork::ID>& ids, std::function<void()> completion) {
    // The steps hold the store weakly: released meanwhile, it forgets no more and the
    // completion runs at once.
    std::weak_ptr<VXWiFiNetworksStore> weak = weak_from_this();
    auto finish = [completion] {
        if (completion) completion();
    };
    std::vector<VXWiFiNetwork> toForget;
    for (const auto& id : ids)
        if (auto network = savedNetwork(id)) toForget.push_back(std::move(*network));
    if (interface) interface->suspend();
    // One after another, then (with a service) a pause for it to settle, its events again, and a reload.
    // Each step is kept alive by the completion that runs the next one.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [weak, toForget, finish, weakNext = std::weak_ptr(next)](std::size_t index) {
        auto self = weak.lock();
        if (!self) return finish();
        if (index < toForget.size()) {
            self->forgetNetwork(toForget[index], [step = weakNext.lock(), index] { (*step)(index + 1); });
            return;
        }
        if (!self->interface) return finish();
        outside::dispatch::Queue::main()->after(kSettleAfterForgetting, [weak, companion = self->interface, finish] {
            companion->resume([weak, finish] {
                outside::dispatch::Queue::main()->async([weak, finish] {
                    if (auto self = weak.lock()) self->loadNetworks(finish);
                    else finish();
                });
            });
        });
    };
    (*next)(0);
}

void VXWiFiNetworksStore::readPassword(const VXWiFiNetwork& network, std::function<void(std::optional<std::string>)> done) {
    if (network.password || network.isManagedByProfile || !network.profile || !interface) {
        done(network.isManagedByProfile ? std::nullopt : network.password);
        return;
    }
    auto companion = interface;
    companion->executorQueue->async([companion, profile = network.profile, done = std::move(done)] {
        auto password = companion->password(*profile);
        outside::dispatch::Queue::main()->async([password = std::move(password), done] { done(password); });
    });
}

std::shared_ptr<VXWiFiNetworksStore> VXWiFiNetworksStore::current() {
    auto manager = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
    return manager ? manager->wifiStore() : nullptr;
}
