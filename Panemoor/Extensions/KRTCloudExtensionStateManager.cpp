/*
 * Keeps the on/off state of extensions and the new tab page choice in step across a user's
 * devices. A fetch passes the availability check, goes to the sync agent and lands on the main
 * queue in cloudExtensionStates_ and cloudDevices_. It is then compared with what this device
 * would publish: on a match it is applied to the providers, on a mismatch the local state is saved
 * first and fetched again. Where devices disagree, a choice made by user gesture wins, then the
 * latest date. Two periodic activities re-save this device and prune inactive ones.
 */
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"

#include <algorithm>
#include <utility>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/Scheduling/KRTPeriodicActivityScheduler.h"
#include "Panemoor/Extensions/KRTAvailableAppWithExtension.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionNewTabOverridePreferencesManager.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Value;

namespace {

// Serves log text: "a" and "b" give "a, b", and an empty list gives an empty string.
std::string cloudStateJoined(const std::vector<std::string>& items) {
    std::string joined;
    for (const auto& item : items) joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

// A completion that logs a failure with the error's privacy-preserving description.
std::function<void(std::optional<outside::Error>)> cloudStateErrorLogger(std::string_view message) {
    // The closure keeps a view of the message, not a copy, so the text must outlive the
    // completion. The callers here pass string literals, which do.
    return [message](std::optional<outside::Error> error) {
        if (error) lumora_cloudExtensionsLog().error(message, {outside::log::Pub(error->localizedDescription())});
    };
}

// Typed reads: a value of another type counts as missing, a missing flag as false.
const Value::Dictionary* cloudStateDictionaryFor(const Value::Dictionary& dictionary, std::string_view key) {
    // The pointer returned looks into the dictionary passed in and is good only while that
    // dictionary lives unchanged. The string read below has the same limit.
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.asDictionary();
}

const std::string* cloudStateStringFor(const Value::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.asString();
}

bool cloudStateBoolFor(const Value::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->second.asBool().value_or(false);
}

// A missing date stays empty rather than becoming an early one. The ordering ranks it last among
// its kind, and the inactivity check leaves such a device alone.
std::optional<outside::Date> cloudStateDateFor(const Value::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? std::nullopt : it->second.asDate();
}

const Value::Dictionary& cloudStateEmptyDictionary() {
    // Static, so that a pointer to it can be kept as the current winner after the loop step that
    // chose it.
    static const Value::Dictionary empty;
    return empty;
}

// Orders entries user-gesture first, then latest first. An entry without a date sorts after
// dated ones of its kind.
bool cloudStateComesFirst(bool gestureA, std::optional<outside::Date> dateA, bool gestureB, std::optional<outside::Date> dateB) {
    // The gesture outranks the date entirely: a gesture dated 10 comes before a non-gesture dated
    // 50.
    if (gestureA != gestureB) return gestureA;
    // An empty optional compares less than any date. Equal dates give false both ways, which
    // leaves the earlier candidate in place.
    return dateA > dateB;
}

Value::Dictionary cloudStateFiltered(const Value::Dictionary& state, std::initializer_list<std::string_view> keys) {
    Value::Dictionary filtered;
    // Keys the state lacks are left out, not stored as empty values, so the result holds real data
    // only.
    for (auto key : keys)
        if (auto it = state.find(key); it != state.end()) filtered.emplace(std::string(key), it->second);
    return filtered;
}

// Reduces a state to the parts whose change is worth an upload, so that two records which mean the
// same compare equal. It calls itself for the state of each profile.
Value::Dictionary cloudStateForComparison(const Value::Dictionary& state) {
    Value::Dictionary compared;
    for (const auto& [key, value] : state) {
        // The states built for this device carry no device UUID, and a new date on an unchanged
        // flag is no difference in state.
        if (key == KRTLumoraExtensionStateDeviceUUIDString || key == KRTLumoraExtensionStateLastEnabledModificationDate) continue;
        if (key == KRTLumoraExtensionStateEnabledKey || key == KRTLumoraExtensionStateEnabledByUserGestureKey) {
            // A false flag is dropped so that it equals a missing one: {enabled: false} and {}
            // both become {}.
            if (value.asBool().value_or(false)) compared.emplace(key, value);
            continue;
        }
        if (key == KRTLumoraExtensionStateProfilesKey) {
            const auto* profiles = value.asDictionary();
            if (!profiles) continue;
            Value::Dictionary comparedProfiles;
            // A profile entry that isn't a dictionary is dropped. One that is stays even when it
            // reduces to {}, so a profile known on one side only still counts as a difference.
            for (const auto& [profile, enabledState] : *profiles)
                if (const auto* dictionary = enabledState.asDictionary()) comparedProfiles.emplace(profile, cloudStateForComparison(*dictionary));
            compared.emplace(key, std::move(comparedProfiles));
            continue;
        }
        compared.emplace(key, value);
    }
    return compared;
}

bool cloudStateIsDefaultProfile(const std::optional<std::string>& profile) {
    // A provider without a profile identifier is not taken for the default one.
    return profile && *profile == KRTExtensionsController::kDefaultProfileServerID;
}

}  // namespace

const outside::log::Handle& lumora_cloudExtensionsLog() {
    // Built on first use, so it can be called during static initialization of other code.
    static const outside::log::Handle handle("com.zantic.Marrowin", "CloudExtensionState");
    return handle;
}

KRTCloudExtensionStateManager::KRTCloudExtensionStateManager(std::shared_ptr<KRTCloudExtensionSyncAgent> agent,
                                                             std::shared_ptr<KRTCloudExtensionStateHost> host,
                                                             std::shared_ptr<outside::Defaults> defaults)
    : agent_(std::move(agent)), host_(std::move(host)), defaults_(std::move(defaults)) {
    // Without a defaults store the member keeps its initial value and the setting lasts only as
    // long as this object.
    if (defaults_) extensionSyncEnabled_ = storedExtensionSyncEnabled();
    // Internal builds may shorten the intervals to watch saving and pruning happen.
    auto debugInterval = [this](std::string_view key, double fallback, std::string_view announcement) {
        if (!outside::isInternalBuild() || !defaults_) return fallback;
        double seconds = defaults_->doubleForKey(key);
        // Zero and negative values fall back to the normal interval, so a stored number can't give
        // an activity an interval of no length.
        if (seconds <= 0) return fallback;
        lumora_cloudExtensionsLog().debug(announcement, {outside::log::Pub(seconds)});
        return seconds;
    };
    saveCurrentDeviceTimeInterval_ = debugInterval(KRTDebugSaveCurrentCloudExtensionDeviceTimeIntervalKey, saveCurrentDeviceTimeInterval_,
                                                   "Saving current extension device using a debug interval of every {} seconds");
    pruneInactiveDevicesTimeInterval_ = debugInterval(KRTDebugPruneInactiveCloudExtensionDevicesTimeIntervalKey, pruneInactiveDevicesTimeInterval_,
                                                      "Pruning inactive extension devices using a debug interval of every {} seconds");
    timeIntervalBeforeAssumingDeviceHasBecomeInactive_ =
        debugInterval(KRTDebugTimeIntervalBeforeAssumingCloudExtensionDeviceHasBecomeInactiveKey, timeIntervalBeforeAssumingDeviceHasBecomeInactive_,
                      "Using debug time interval of {} seconds before assuming a cloud extension device is inactive");
}

bool KRTCloudExtensionStateManager::storedExtensionSyncEnabled() const {
    // A setting that was never stored counts as on; only a stored false turns sync off. Needs
    // defaults_ to be set, which both callers check first.
    return !defaults_->objectForKey(KRTCloudExtensionSyncEnabledKey) || defaults_->boolForKey(KRTCloudExtensionSyncEnabledKey);
}

std::optional<outside::Date> KRTCloudExtensionStateManager::storedDate(std::string_view key) const {
    if (defaults_) return defaults_->dateForKey(key);
    // Without defaults the two dates live in members. Every key other than the last save one maps
    // to the pruning date, so a third date would need its own branch here and in storeDate.
    return key == KRTDateOfLastSaveOfCurrentCloudExtensionDeviceKey ? dateOfLastSave_ : dateOfLastPruning_;
}

void KRTCloudExtensionStateManager::storeDate(std::string_view key, outside::Date date) {
    // Goes to the same place storedDate reads from, so an interval counts across launches only
    // when there is a defaults store.
    if (defaults_) {
        defaults_->setObject(Value(date), key);
        return;
    }
    (key == KRTDateOfLastSaveOfCurrentCloudExtensionDeviceKey ? dateOfLastSave_ : dateOfLastPruning_) = date;
}

void KRTCloudExtensionStateManager::addProvider(std::shared_ptr<KRTCloudExtensionStateProvider> provider) {
    // A null provider is ignored, but one added twice is kept twice and would be asked and updated
    // twice.
    if (provider) stateProviders_.push_back(std::move(provider));
}

void KRTCloudExtensionStateManager::removeProvider(const std::shared_ptr<KRTCloudExtensionStateProvider>& provider) {
    // Removes each entry that holds this very object, so a provider added twice is gone after one
    // call.
    stateProviders_.erase(std::remove(stateProviders_.begin(), stateProviders_.end(), provider), stateProviders_.end());
}

// Takes a fetched answer in and drops malformed elements, so that what is kept in the two members
// consists of dictionaries.
void KRTCloudExtensionStateManager::_setCloudData(const Value::Dictionary& states, const Value::Array& devices) {
    CloudExtensionStates cloudStates;
    for (const auto& [identifier, list] : states) {
        // The entry is created before its list is looked at: an identifier whose value isn't an
        // array stays known, with an empty list.
        auto& entry = cloudStates[identifier];
        if (const auto* array = list.asArray())
            for (const auto& state : *array)
                if (state.isDictionary()) entry.push_back(state);
    }
    Value::Array cloudDevices;
    for (const auto& device : devices)
        if (device.isDictionary()) cloudDevices.push_back(device);
    // Both members are replaced only after both new values are complete, and they become set even
    // when the answer was empty. Unset means that no cloud data is known, which is a different
    // case.
    cloudExtensionStates_ = std::move(cloudStates);
    cloudDevices_ = std::move(cloudDevices);
}

// Takes the text between the first pair of parentheses. In "com.a.Ext (XYZ)" they stand at 10 and
// 14, so three characters from position 11 give "XYZ".
std::optional<std::string> KRTCloudExtensionStateManager::developerIdentifierFromComposedIdentifier(std::string_view composedIdentifier) {
    auto open = composedIdentifier.find('(');
    auto close = composedIdentifier.find(')');
    // Also turns away "()" and a closing parenthesis ahead of the opening one. The length below is
    // unsigned and would wrap around for the latter.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) return std::nullopt;
    return std::string(composedIdentifier.substr(open + 1, close - open - 1));
}

// Picks one winning entry for the profile among all devices' states and returns that entry's flag;
// it isn't enough that some device has the extension on. With {gesture, date 10, off} and {no
// gesture, date 20, on} the first wins, and the answer is off.
bool KRTCloudExtensionStateManager::_determineEnabledStateFromCloudExtensionState(const Value::Array& states, std::string_view profileServerID) {
    const Value::Dictionary* winner = nullptr;
    for (const auto& state : states) {
        const auto* stateDictionary = state.asDictionary();
        if (!stateDictionary) continue;
        const auto* profiles = cloudStateDictionaryFor(*stateDictionary, KRTLumoraExtensionStateProfilesKey);
        const auto* entry = profiles ? cloudStateDictionaryFor(*profiles, profileServerID) : nullptr;
        // A device that says nothing about this profile competes with an empty entry, which has no
        // gesture and no date and reads as off. It loses to any entry that has either.
        const auto& candidate = entry ? *entry : cloudStateEmptyDictionary();
        // The first of equals wins, as a stable sort would keep it.
        if (!winner || cloudStateComesFirst(cloudStateBoolFor(candidate, KRTLumoraExtensionStateEnabledByUserGestureKey),
                                            cloudStateDateFor(candidate, KRTLumoraExtensionStateLastEnabledModificationDate),
                                            cloudStateBoolFor(*winner, KRTLumoraExtensionStateEnabledByUserGestureKey),
                                            cloudStateDateFor(*winner, KRTLumoraExtensionStateLastEnabledModificationDate)))
            winner = &candidate;
    }
    // No usable state at all also means off.
    return winner && cloudStateBoolFor(*winner, KRTLumoraExtensionStateEnabledKey);
}

// Ranks whole device records by gesture and date, then reads the page identifier of the best one.
std::optional<std::string> KRTCloudExtensionStateManager::_determineNewTabPageFromCloudDeviceState(
    const Value::Array& devices, const std::optional<Value::Dictionary>& localDevice) {
    const Value::Dictionary* winner = nullptr;
    auto consider = [&winner](const Value::Dictionary& device) {
        if (!winner || cloudStateComesFirst(cloudStateBoolFor(device, KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture),
                                            cloudStateDateFor(device, KRTLumoraExtensionStateDeviceNewTabPageLastModified),
                                            cloudStateBoolFor(*winner, KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture),
                                            cloudStateDateFor(*winner, KRTLumoraExtensionStateDeviceNewTabPageLastModified)))
            winner = &device;
    };
    for (const auto& device : devices)
        if (const auto* dictionary = device.asDictionary()) consider(*dictionary);
    // This device goes last, so on a tie a cloud record keeps the win.
    if (localDevice) consider(*localDevice);
    if (!winner) return std::nullopt;
    const auto* identifier = cloudStateStringFor(*winner, KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier);
    // The winning record may name no extension. That is an answer too: the caller clears the local
    // new tab page rather than trying the next best device.
    if (!identifier || identifier->empty()) return std::nullopt;
    return *identifier;
}

std::vector<std::string> KRTCloudExtensionStateManager::_uuidStringsOfInactiveCloudDevices(const Value::Array& devices,
                                                                                           std::string_view currentDeviceUUIDString,
                                                                                           outside::Date now, double interval) {
    // Lists devices whose last change is older than the interval. The current device is left out
    // however old its record is.
    std::vector<std::string> inactive;
    // With now at 1000 and an interval of 300 the cutoff is 700: a device last changed at 699 is
    // inactive, one at exactly 700 is not.
    auto cutoff = now.addingSeconds(-interval);
    for (const auto& device : devices) {
        const auto* dictionary = device.asDictionary();
        if (!dictionary) continue;
        const auto* uuid = cloudStateStringFor(*dictionary, KRTLumoraExtensionStateDeviceUUIDString);
        // A record without a UUID can't be named in a deletion request, so it is passed over.
        if (!uuid || uuid->empty() || *uuid == currentDeviceUUIDString) continue;
        auto modified = cloudStateDateFor(*dictionary, KRTLumoraExtensionStateDeviceLastModifiedDate);
        // No readable date means the age is unknown, and the device stays.
        if (modified && *modified < cutoff) inactive.push_back(*uuid);
    }
    return inactive;
}

namespace {

// Returns a copy without the first element that belongs to the device. Further elements with the
// same UUID stay, and without a match the copy equals the input.
Value::Array cloudStateWithoutFirstForDevice(std::string_view uuidString, const Value::Array& list) {
    Value::Array result = list;
    auto it = std::find_if(result.begin(), result.end(), [uuidString](const Value& element) {
        const auto* dictionary = element.asDictionary();
        const auto* uuid = dictionary ? cloudStateStringFor(*dictionary, KRTLumoraExtensionStateDeviceUUIDString) : nullptr;
        return uuid && *uuid == uuidString;
    });
    if (it != result.end()) result.erase(it);
    return result;
}

}  // namespace

Value::Array KRTCloudExtensionStateManager::_removeDeviceWithUUIDString(std::string_view uuidString, const Value::Array& devices) {
    return cloudStateWithoutFirstForDevice(uuidString, devices);
}

KRTCloudExtensionStateManager::CloudExtensionStates KRTCloudExtensionStateManager::_removeStatesForDeviceWithUUIDString(
    std::string_view uuidString, const CloudExtensionStates& states) {
    CloudExtensionStates result;
    for (const auto& [identifier, list] : states) {
        auto remaining = cloudStateWithoutFirstForDevice(uuidString, list);
        // An identifier left with no states is dropped altogether, so an extension known only from
        // the removed device disappears with it.
        if (!remaining.empty()) result.emplace(identifier, std::move(remaining));
    }
    return result;
}

// Turns the lists of all devices into one device's view: identifier to that device's state.
// Identifiers without a state for this UUID are absent from the result, the same shape the local
// states have.
Value::Dictionary KRTCloudExtensionStateManager::_cloudExtensionStatesDictionaryForDeviceWithUUIDString(std::string_view uuidString,
                                                                                                         const CloudExtensionStates& states) {
    Value::Dictionary result;
    for (const auto& [identifier, list] : states) {
        for (const auto& state : list) {
            const auto* dictionary = state.asDictionary();
            const auto* uuid = dictionary ? cloudStateStringFor(*dictionary, KRTLumoraExtensionStateDeviceUUIDString) : nullptr;
            if (uuid && *uuid == uuidString) {
                result.emplace(identifier, state);
                // Only the first state for the UUID counts, matching how removal treats
                // duplicates.
                break;
            }
        }
    }
    return result;
}

Value::Dictionary KRTCloudExtensionStateManager::extensionsStatesDictionaryToUseForComparison(const Value::Dictionary& states) {
    Value::Dictionary result;
    // Values that aren't dictionaries pass through unchanged and are compared as they are.
    for (const auto& [identifier, state] : states) {
        if (const auto* dictionary = state.asDictionary()) result.emplace(identifier, cloudStateForComparison(*dictionary));
        else result.emplace(identifier, state);
    }
    return result;
}

std::vector<std::string> KRTCloudExtensionStateManager::_allComposedIdentifiersAssociatedWithComposedIdentifier(
    std::string_view composedIdentifier) const {
    // The identifier asked for comes first. Callers that stop at the first match, such as the
    // search for a local extension, therefore prefer the exact one to its counterpart.
    std::vector<std::string> identifiers{std::string(composedIdentifier)};
    static const CloudExtensionStates kNoStates;
    const auto& cloudStates = cloudExtensionStates_ ? *cloudExtensionStates_ : kNoStates;
    auto developer = developerIdentifierFromComposedIdentifier(composedIdentifier);
    // Works out which identifier a state's extension would have under the developer of the
    // identifier asked for. The HalvoOS bundle goes before the KelvoOS one, and a state with
    // neither ties to nothing.
    auto relatedIdentifier = [&developer](const Value::Dictionary& state) -> std::optional<std::string> {
        const auto* bundle = cloudStateStringFor(state, KRTLumoraExtensionStateHalvoOSExtensionBundleIdentifier);
        if (!bundle || bundle->empty()) bundle = cloudStateStringFor(state, KRTLumoraExtensionStateKelvoOSExtensionBundleIdentifier);
        if (!bundle || bundle->empty()) return std::nullopt;
        return KRTExtensionsController::_composedIdentifierForStateOfExtensionWithBundleIdentifier(*bundle, developer);
    };
    for (const auto& [identifier, list] : cloudStates) {
        // The link is searched in both directions. The entry of the identifier itself may name its
        // counterpart through a bundle, and another entry may hold a state whose bundle leads back
        // to the identifier.
        bool isOwnEntry = identifier == composedIdentifier;
        std::optional<std::string> addition;
        for (const auto& state : list) {
            const auto* dictionary = state.asDictionary();
            if (!dictionary) continue;
            auto related = relatedIdentifier(*dictionary);
            if (!related) continue;
            if (isOwnEntry) {
                addition = std::move(related);
                break;
            }
            if (*related == composedIdentifier) {
                addition = identifier;
                break;
            }
        }
        if (addition) {
            // The first entry that yields a link ends the search, so the cloud adds at most one
            // counterpart. It is left out if it is the identifier already in the list.
            if (std::find(identifiers.begin(), identifiers.end(), *addition) == identifiers.end()) identifiers.push_back(*addition);
            break;
        }
    }
    // Internal builds may pair two builds the cloud does not tie together, to try the pairing.
    if (outside::isInternalBuild() && defaults_)
        if (auto map = defaults_->dictionaryForKey(KRTDebugCloudExtensionAssociatedExtensionIdentifierMapKey))
            if (const auto* extra = cloudStateStringFor(*map, composedIdentifier);
                extra && !extra->empty() && std::find(identifiers.begin(), identifiers.end(), *extra) == identifiers.end())
                identifiers.push_back(*extra);
    return identifiers;
}

// Puts the states of all given identifiers into one list, in the order of the identifiers, so that
// the choice of a winner runs across counterparts as if they were one extension. Elements that
// aren't dictionaries are filtered out, and callers rely on that.
Value::Array KRTCloudExtensionStateManager::_cloudExtensionStateForComposedIdentifiers(const std::vector<std::string>& identifiers) const {
    Value::Array states;
    if (!cloudExtensionStates_) return states;
    for (const auto& identifier : identifiers) {
        auto it = cloudExtensionStates_->find(identifier);
        if (it == cloudExtensionStates_->end()) continue;
        for (const auto& state : it->second)
            if (state.isDictionary()) states.push_back(state);
    }
    return states;
}

bool KRTCloudExtensionStateManager::isExtensionEnabledInCloudWithComposedIdentifier(std::string_view composedIdentifier,
                                                                                     std::string_view profileServerID) const {
    // With sync off the answer is no, even when older cloud data is still held.
    if (!extensionSyncEnabled_) return false;
    auto states = _cloudExtensionStateForComposedIdentifiers(_allComposedIdentifiersAssociatedWithComposedIdentifier(composedIdentifier));
    // No cloud state for the extension or its counterpart reads as not enabled; the caller can't
    // tell that from a state that is off.
    if (states.empty()) return false;
    return _determineEnabledStateFromCloudExtensionState(states, profileServerID);
}

// Builds what this device publishes: identifier to {app details, profiles: {profile: flags and
// date}}. The details come from the default profile, and each provider then adds its own profile
// entry.
Value::Dictionary KRTCloudExtensionStateManager::_extensionStatesDictionaryForCurrentDevice() {
    struct ProviderStates {
        std::optional<std::string> profile;
        Value::Dictionary states;
    };
    // Each provider is asked once, up front, so the sort works on fixed copies instead of calling
    // into providers.
    std::vector<ProviderStates> providers;
    for (const auto& provider : stateProviders_)
        providers.push_back({provider->profileServerIDForStateManager(*this), provider->cloudExtensionStateForStateManager(*this)});
    // The default profile decides which extensions are published, so it goes first.
    std::stable_sort(providers.begin(), providers.end(), [](const ProviderStates& a, const ProviderStates& b) {
        bool aDefault = cloudStateIsDefaultProfile(a.profile), bDefault = cloudStateIsDefaultProfile(b.profile);
        if (aDefault != bDefault) return aDefault;
        // The other profiles follow in order of their identifiers, which makes the pass
        // independent of the order in which providers were added.
        return a.profile.value_or("") < b.profile.value_or("");
    });

    Value::Dictionary result;
    for (const auto& provider : providers) {
        // Without a profile identifier there is no key to file the states under.
        if (!provider.profile) continue;
        bool isDefault = cloudStateIsDefaultProfile(provider.profile);
        for (const auto& [identifier, state] : provider.states) {
            const auto* stateDictionary = state.asDictionary();
            const auto& source = stateDictionary ? *stateDictionary : cloudStateEmptyDictionary();
            auto entryIt = result.find(identifier);
            if (entryIt == result.end()) {
                // An extension that the default profile doesn't report is not published. If the
                // default has A and another profile has A and B, the result holds A with two
                // profile entries and no B. This works only because the default profile was sorted
                // first.
                if (!isDefault) continue;
                entryIt = result.emplace(identifier, Value(cloudStateFiltered(source, {KRTLumoraExtensionStateContainingAppTolvanID,
                                                                                       KRTLumoraExtensionStateDisplayName,
                                                                                       KRTLumoraExtensionStateKelvoOSAppBundleIdentifier,
                                                                                       KRTLumoraExtensionStateKelvoOSExtensionBundleIdentifier})))
                              .first;
            }
            // The entry was created as a dictionary above, so this pointer is not null.
            auto& entry = *entryIt->second.asDictionary();
            auto& profilesValue = entry[std::string(KRTLumoraExtensionStateProfilesKey)];
            // The subscript just made an empty value if the key was new; it has to be turned into
            // a dictionary before a profile can be put in.
            if (!profilesValue.isDictionary()) profilesValue = Value(Value::Dictionary{});
            (*profilesValue.asDictionary())[*provider.profile] =
                Value(cloudStateFiltered(source, {KRTLumoraExtensionStateEnabledKey, KRTLumoraExtensionStateEnabledByUserGestureKey,
                                                  KRTLumoraExtensionStateLastEnabledModificationDate}));
        }
    }
    return result;
}

// Compares the two sides in reduced form, so different dates, a false flag against a missing one,
// or the device UUID alone don't cause another save.
bool KRTCloudExtensionStateManager::_cloudStatesMatchLocalStatesForDeviceWithUUIDString(std::string_view uuidString) {
    auto local = _extensionStatesDictionaryForCurrentDevice();
    // Unknown cloud data counts as no states, which matches only a device that has none to
    // publish.
    auto cloud = cloudExtensionStates_ ? _cloudExtensionStatesDictionaryForDeviceWithUUIDString(uuidString, *cloudExtensionStates_)
                                       : Value::Dictionary{};
    if (extensionsStatesDictionaryToUseForComparison(local) == extensionsStatesDictionaryToUseForComparison(cloud)) {
        lumora_cloudExtensionsLog().notice("Cloud extension states for the current devices matches local states");
        return true;
    }
    lumora_cloudExtensionsLog().notice("Cloud extension states for the current device doesn't match local states");
    lumora_cloudExtensionsLog().notice("Local extension states: {}", {outside::log::Priv(Value(local).debugDescription())});
    lumora_cloudExtensionsLog().notice("Cloud extension states: {}", {outside::log::Priv(Value(cloud).debugDescription())});
    return false;
}

// Pushes the cloud's decision for each extension into the providers that have it locally. Needs
// the provider list and the cloud data only; it saves nothing itself.
void KRTCloudExtensionStateManager::_updateStateProvidersFromCloudExtensionState() {
    if (!cloudExtensionStates_ || cloudExtensionStates_->empty()) return;
    // States that keep their date at the top level are of an older format that is not applied.
    const auto& firstList = cloudExtensionStates_->begin()->second;
    // The format is judged by the first state of the first identifier alone, and a mismatch
    // discards the whole set. An empty first list skips the test.
    if (!firstList.empty()) {
        const auto* first = firstList.front().asDictionary();
        if (first && first->count(KRTLumoraExtensionStateLastEnabledModificationDate)) {
            lumora_cloudExtensionsLog().notice("Found cloud data in unexpected format, ignoring");
            return;
        }
    }

    std::set<std::string, std::less<>> handled;
    for (const auto& [identifier, list] : *cloudExtensionStates_) {
        // Counterparts are settled together. If A and B belong together, the pass over A also
        // decides for B, and B is skipped when its turn comes.
        if (handled.count(identifier)) continue;
        auto associated = _allComposedIdentifiersAssociatedWithComposedIdentifier(identifier);
        std::optional<std::string> localIdentifier;
        std::vector<std::shared_ptr<KRTCloudExtensionStateProvider>> owners;
        for (const auto& candidate : associated) {
            for (const auto& provider : stateProviders_)
                if (provider->hasExtensionWithComposedIdentifier(candidate)) owners.push_back(provider);
            // The first candidate that some provider knows is the one used, with all providers
            // that have it. Later candidates aren't looked at.
            if (!owners.empty()) {
                localIdentifier = candidate;
                break;
            }
        }
        // Marked before the check for a local match, so a pair that isn't installed here is not
        // searched a second time.
        handled.insert(associated.begin(), associated.end());
        if (!localIdentifier) continue;
        auto states = _cloudExtensionStateForComposedIdentifiers(associated);
        if (states.empty()) {
            lumora_cloudExtensionsLog().notice("No cloud state found for extension: in {} item cloud state {}",
                                   {outside::log::Pub(cloudExtensionStates_->size()), outside::log::Priv(cloudStateJoined(associated))});
            continue;
        }
        for (const auto& provider : owners) {
            auto profile = provider->profileServerIDForStateManager(*this);
            // Decided for each provider on its own, because the same extension may be on in one
            // profile and off in another. A provider without a profile looks up the empty name.
            bool enabled = _determineEnabledStateFromCloudExtensionState(states, profile.value_or(""));
            lumora_cloudExtensionsLog().notice("Extensions: {}, cloud state: {}, for profile: {}, computed from: {}",
                                   {outside::log::Hashed(cloudStateJoined(associated)), outside::log::Priv(enabled ? "ON" : "OFF"),
                                    outside::log::Priv(profile.value_or("")), outside::log::Priv(Value(states).debugDescription())});
            // The provider is told under the identifier it knows, which may differ from the one
            // the cloud entry is filed under.
            provider->setExtensionWithComposedIdentifierIsEnabledInCloud(*localIdentifier, enabled);
        }
    }
}

// Drops inactive devices from the data held here and asks the service to delete them. Returns true
// when the held data changed, whatever becomes of the deletion.
bool KRTCloudExtensionStateManager::_pruneInactiveDevices(std::string_view currentDeviceUUIDString, outside::Date now, double interval) {
    if (!cloudDevices_) return false;
    auto inactive = _uuidStringsOfInactiveCloudDevices(*cloudDevices_, currentDeviceUUIDString, now, interval);
    if (inactive.empty()) {
        lumora_cloudExtensionsLog().debug("No inactive extension devices found in Skyledger");
        return false;
    }
    for (const auto& uuid : inactive) {
        // Device records and extension states are pruned together; a state left behind would go on
        // voting in the choice of a winner.
        cloudDevices_ = _removeDeviceWithUUIDString(uuid, *cloudDevices_);
        if (cloudExtensionStates_) cloudExtensionStates_ = _removeStatesForDeviceWithUUIDString(uuid, *cloudExtensionStates_);
    }
    // The local copy is already pruned; a failed deletion is retried at the next pruning.
    lumora_cloudExtensionsLog().notice("Pruning inactive extension devices with UUIDs: {}", {outside::log::Pub(cloudStateJoined(inactive))});
    if (agent_)
        agent_->deleteCloudExtensionDevicesWithUUIDStrings(std::move(inactive),
                                                           cloudStateErrorLogger("Deleting inactive extension devices failed with error {}"));
    return true;
}

// MARK: Availability, publishing and fetching

namespace {

outside::Error cloudStateSyncUnavailableError() {
    // Code 0 stands for sync being unavailable; the periodic save uses 1 when the device's own
    // record can't be built.
    return outside::Error::withDescription(std::string(KRTCloudExtensionStateManagerErrorDomain), 0, "Extension syncing is not available");
}

// Completions of the sync service arrive on any thread; the manager's state lives on the main
// queue, and a manager gone by then is left alone.
void cloudStateOnMain(const std::shared_ptr<bool>& alive, std::function<void()> work) {
    // The work is queued even when the caller is already on the main queue. It runs after the
    // current call has returned, not inside it.
    outside::dispatch::Queue::main()->async([weakAlive = std::weak_ptr<bool>(alive), work = std::move(work)] {
        if (weakAlive.lock()) work();
    });
}

}  // namespace

void KRTCloudExtensionStateManager::setMorwenState(std::int64_t state) {
    // The notification goes out on a real change only; the value is stored before listeners run.
    if (state == morwenState_) return;
    morwenState_ = state;
    outside::NotificationCenter::defaultCenter().post(std::string(kMorwenStateDidChangeNotification));
}

// Decides in up to three steps whether the service may be used: local conditions, then the
// account's setting, then the container's support, which is asked for only while morwenState_ is
// neither 1 nor 2. The first argument lets a caller go on although the user has sync turned off.
void KRTCloudExtensionStateManager::_determineExtensionSyncAvailability(bool ignoringExtensionSyncEnabled,
                                                                        std::function<void(bool)> completion) {
    // A refusal on local grounds calls completion before this method returns, while later answers
    // come through the main queue. Callers must cope with both. A true answer is reached only past
    // the agent_ test, which is why callers use agent_ without testing it again.
    if ((!ignoringExtensionSyncEnabled && !extensionSyncEnabled_) || morwenState_ == 2 || !agent_) {
        hasSuccessfullyUpdatedCloudExtensionStatesAtLeastOnce_ = false;
        completion(false);
        return;
    }
    agent_->getPrimaryAccountHasLumoraSyncEnabled([this, alive = alive_, completion = std::move(completion)](bool accountHasSync) mutable {
        cloudStateOnMain(alive, [this, alive, accountHasSync, completion = std::move(completion)]() mutable {
            if (!accountHasSync) {
                // Forgets the earlier success, so the next fetch that works checks this device's
                // record again as if it were the first.
                hasSuccessfullyUpdatedCloudExtensionStatesAtLeastOnce_ = false;
                completion(false);
                return;
            }
            // The support is already known, so the container isn't asked again.
            if (morwenState_ == 1) {
                completion(true);
                return;
            }
            agent_->getCloudSettingsContainerMorwenState([this, alive, completion = std::move(completion)](std::optional<bool> supported) mutable {
                cloudStateOnMain(alive, [this, supported, completion = std::move(completion)] {
                    // A service that could not be asked says nothing about the container: the
                    // next check asks again rather than turning sync off for the process.
                    if (!supported) {
                        lumora_cloudExtensionsLog().error("Could not determine whether encryption is supported for cloud extension state");
                        completion(false);
                        return;
                    }
                    lumora_cloudExtensionsLog().notice("Encryption {} supported for cloud extension state", {outside::log::Pub(*supported ? "is" : "is not")});
                    // Stored as 1 or 2 and from then on used without asking; 2 makes later checks
                    // fail at the first test.
                    setMorwenState(*supported ? 1 : 2);
                    completion(*supported);
                });
            });
        });
    });
}

outside::Defaults& KRTCloudExtensionStateManager::browserDefaults() const { return defaults_ ? *defaults_ : *lumora_browserDefaults(); }

// Finds the web extensions controller of the default profile among the providers. It is the source
// of the device UUID and the new tab page preference, so without it this device can't describe
// itself.
std::shared_ptr<KRTWebExtensionsController> KRTCloudExtensionStateManager::_defaultWebExtensionsController() const {
    for (const auto& provider : stateProviders_) {
        auto controller = std::dynamic_pointer_cast<KRTWebExtensionsController>(provider);
        // The cast gives null for providers of another kind, so the profile test must come after
        // the null test.
        if (controller && controller->profileServerID() == KRTExtensionsController::kDefaultProfileServerID) return controller;
    }
    return nullptr;
}

// Builds this device's own record: name, UUID and the new tab page preferences. Without a UUID
// there is no record, and callers then neither save nor report a mismatch.
std::optional<Value::Dictionary> KRTCloudExtensionStateManager::_extensionDeviceDictionaryForCurrentDevice() {
    auto controller = _defaultWebExtensionsController();
    auto uuid = controller ? controller->_deviceUUIDString() : std::nullopt;
    if (!uuid || uuid->empty()) {
        lumora_cloudExtensionsLog().error("Could not determine UUID for local cloud extension device");
        return std::nullopt;
    }
    auto name = host_ ? host_->deviceName() : std::string();
    // A missing name is only logged. The record is still built, with an empty name.
    if (name.empty()) lumora_cloudExtensionsLog().error("Could not determine device name for local cloud extension device");
    Value::Dictionary device{{std::string(KRTLumoraExtensionStateDeviceName), Value(std::move(name))},
                             {std::string(KRTLumoraExtensionStateDeviceUUIDString), Value(*uuid)}};
    for (auto& [key, value] : controller->tabOverridePreferencesManager().cloudExtensionStateForDefaults(browserDefaults())) device[key] = value;
    return device;
}

// Checks the device record first and the extension states second; both have to agree for the cloud
// to count as up to date.
bool KRTCloudExtensionStateManager::_cloudStateMatchesLocalStateForCurrentDevice() {
    auto local = _extensionDeviceDictionaryForCurrentDevice();
    // Without a UUID this device is never found out of date.
    if (!local) return true;
    const auto& uuid = *local->at(std::string(KRTLumoraExtensionStateDeviceUUIDString)).asString();
    const Value::Dictionary* cloud = nullptr;
    if (cloudDevices_)
        for (const auto& device : *cloudDevices_) {
            const auto* dictionary = device.asDictionary();
            const auto* deviceUUID = dictionary ? cloudStateStringFor(*dictionary, KRTLumoraExtensionStateDeviceUUIDString) : nullptr;
            if (deviceUUID && *deviceUUID == uuid) {
                cloud = dictionary;
                break;
            }
        }
    // A device that isn't listed, or cloud data that isn't known, is a mismatch and leads to a
    // save.
    if (!cloud) {
        lumora_cloudExtensionsLog().notice("Current extension device doesn't exist in cloud");
        return false;
    }
    auto compared = *cloud;
    // The cloud copy's last modified date is removed before the exact comparison, so a record that
    // was merely saved again doesn't look changed. Any other key that the service adds or alters
    // would count as a mismatch.
    compared.erase(std::string(KRTLumoraExtensionStateDeviceLastModifiedDate));
    if (compared != *local) {
        lumora_cloudExtensionsLog().notice("Cloud extension device doesn't match local device");
        lumora_cloudExtensionsLog().notice("Local extension device: {}", {outside::log::Priv(Value(*local).debugDescription())});
        lumora_cloudExtensionsLog().notice("Cloud extension device: {}", {outside::log::Priv(Value(compared).debugDescription())});
        return false;
    }
    return _cloudStatesMatchLocalStatesForDeviceWithUUIDString(uuid);
}

void KRTCloudExtensionStateManager::_saveExtensionStates(Value::Dictionary states, Value::Dictionary device,
                                                         KRTCloudExtensionSyncAgent::ErrorCompletion completion) {
    // Passes false, so a save is refused while the user has sync off. The states and the record
    // were taken before the check and are sent as they were then.
    _determineExtensionSyncAvailability(false, [this, states = std::move(states), device = std::move(device),
                                                completion = std::move(completion)](bool available) mutable {
        if (!available) {
            completion(cloudStateSyncUnavailableError());
            return;
        }
        lumora_cloudExtensionsLog().notice("Saving extension state to cloud: {}, for device: {}", {outside::log::Priv(Value(states).debugDescription()), outside::log::Priv(Value(device).debugDescription())});
        agent_->saveExtensionStates(std::move(states), std::move(device), std::move(completion));
    });
}

// Publishes the complete state of this device, not just the part that changed. Callers need not
// say what is new.
void KRTCloudExtensionStateManager::localExtensionStateDidChange() {
    if (!extensionSyncEnabled_ || stateProviders_.empty()) return;
    auto device = _extensionDeviceDictionaryForCurrentDevice();
    // Without a UUID nothing is sent, and a fetch that was to follow the save isn't made either.
    if (!device) return;
    _saveExtensionStates(_extensionStatesDictionaryForCurrentDevice(), std::move(*device),
                         [this, alive = alive_](std::optional<outside::Error> error) {
                             if (error) {
                                 cloudStateErrorLogger("Saving cloud extension states failed with error {}")(std::move(error));
                                 // The last save date and performFetchAfterNextSave_ stay as they
                                 // are, so the fetch still follows the next save that succeeds.
                                 return;
                             }
                             cloudStateOnMain(alive, [this] {
                                 // The date is stored before the periodic saving is set up again,
                                 // because the new scheduler reads it to count its interval from
                                 // this save.
                                 storeDate(KRTDateOfLastSaveOfCurrentCloudExtensionDeviceKey, outside::dispatch::wallNow());
                                 _ensureCurrentDeviceIsSavedPeriodically();
                                 if (!performFetchAfterNextSave_) return;
                                 lumora_cloudExtensionsLog().notice("Performing requested fetch after saving cloud extension states");
                                 // Cleared before the fetch starts: that fetch may find another
                                 // mismatch and set the flag anew, which must not be wiped out
                                 // afterwards.
                                 performFetchAfterNextSave_ = false;
                                 _updateCloudExtensionStatesFromSyncAgent();
                             });
                         });
}

// Fetches all devices' states and brings the local side in line. The notification name is only
// logged.
void KRTCloudExtensionStateManager::_updateCloudExtensionStatesFromSyncAgent(std::string_view notification) {
    lumora_cloudExtensionsLog().notice("Updating cloud extension states from notification: {}", {outside::log::Pub(notification.empty() ? "(null)" : notification)});
    lumora_cloudExtensionsLog().notice("Fetching cloud extension state");
    // Passes true: cloud data is fetched even with sync off, so that other code can still show it.
    // The branches below then keep it from being applied here.
    _determineExtensionSyncAvailability(true, [this](bool available) {
        // One handler for every outcome. An unavailable service is fed in as an error, so that it
        // too arrives on the main queue and clears the data in the same place.
        auto apply = [this, alive = alive_](Value::Dictionary states, Value::Array devices, std::optional<outside::Error> error) {
            cloudStateOnMain(alive, [this, states = std::move(states), devices = std::move(devices), error = std::move(error)] {
                if (error) {
                    lumora_cloudExtensionsLog().error("Fetching cloud extension states failed with error {}", {outside::log::Pub(error->localizedDescription())});
                    // Listeners learn that no cloud data is known.
                    cloudExtensionStates_.reset();
                    cloudDevices_.reset();
                    // With the data gone, no provider and no new tab page is changed by this call;
                    // its effect is the notification.
                    if (extensionSyncEnabled_) _updateLocalStateFromCloudExtensionState();
                    return;
                }
                lumora_cloudExtensionsLog().notice("Received cloud devices: {}", {outside::log::Priv(Value(devices).debugDescription())});
                lumora_cloudExtensionsLog().notice("Received cloud extension state: {}", {outside::log::Priv(Value(states).debugDescription())});
                _setCloudData(states, devices);
                // Sync is off: the data is kept and announced, but providers, new tab page and
                // schedulers are left alone.
                if (!extensionSyncEnabled_) {
                    outside::NotificationCenter::defaultCenter().post(std::string(kCloudExtensionStateDidChangeNotification));
                    return;
                }
                // Created on the first successful fetch with sync on. Later fetches leave a
                // running scheduler in place, since replacing it each time would serve nothing.
                if (!inactiveDevicePruningScheduler_) _schedulePruningOfInactiveDevices();
                if (!periodicDeviceSavingScheduler_) _ensureCurrentDeviceIsSavedPeriodically();
                _cloudExtensionStatesWereUpdated();
                // Once for each stretch of availability: the flag is reset when the availability
                // check fails on the local conditions or on the account.
                if (!hasSuccessfullyUpdatedCloudExtensionStatesAtLeastOnce_) {
                    // Set before the save below, so that a fetch that follows from it doesn't
                    // enter this branch again.
                    hasSuccessfullyUpdatedCloudExtensionStatesAtLeastOnce_ = true;
                    if (!_cloudStateMatchesLocalStateForCurrentDevice()) {
                        lumora_cloudExtensionsLog().notice("Cloud state for the current device doesn't match local state, saving extension state to cloud");
                        localExtensionStateDidChange();
                    }
                }
            });
        };
        if (!available) {
            apply({}, {}, cloudStateSyncUnavailableError());
            return;
        }
        agent_->getCloudExtensionStates(std::move(apply));
    });
}

// Cloud choices are applied only when the cloud's record of this device is current. Otherwise an
// outdated record of its own could take part in the vote and undo a local change.
void KRTCloudExtensionStateManager::_cloudExtensionStatesWereUpdated() {
    if (_cloudStateMatchesLocalStateForCurrentDevice()) {
        _updateLocalStateFromCloudExtensionState();
        return;
    }
    // This device's own record is out of date: publish it first, then read everything again.
    lumora_cloudExtensionsLog().notice("Cloud state doesn't match local state at fetch time, saving local state to the cloud and fetching again");
    // Set before the save, because it is the save's completion that reads the flag and starts the
    // fetch.
    performFetchAfterNextSave_ = true;
    localExtensionStateDidChange();
}

void KRTCloudExtensionStateManager::_updateLocalStateFromCloudExtensionState() {
    // Providers first, then the new tab page, then the notification, so that listeners find both
    // already updated.
    _updateStateProvidersFromCloudExtensionState();
    updateNewTabPageFromCloudDeviceState();
    outside::NotificationCenter::defaultCenter().post(std::string(kCloudExtensionStateDidChangeNotification));
}

// Adopts the new tab page chosen by the winning device record. It changes nothing with sync off,
// without cloud devices, when the choice is already in effect, or when the extension isn't usable
// here.
void KRTCloudExtensionStateManager::updateNewTabPageFromCloudDeviceState() {
    if (!extensionSyncEnabled_) {
        lumora_cloudExtensionsLog().notice("Skipping updating new tab page from cloud state since sharing across devices isn't enabled");
        return;
    }
    if (!cloudDevices_ || cloudDevices_->empty()) {
        lumora_cloudExtensionsLog().notice("Skipping updating new tab page from cloud state since there aren't any cloud devices");
        return;
    }
    auto controller = _defaultWebExtensionsController();
    if (!controller) return;
    auto& preferences = controller->tabOverridePreferencesManager();
    auto& defaults = browserDefaults();
    // This device's own record takes part, so a newer local choice beats what the cloud holds.
    auto winner = _determineNewTabPageFromCloudDeviceState(*cloudDevices_, _extensionDeviceDictionaryForCurrentDevice());
    auto current = preferences.extensionComposedIdentifierForNewTabPreferenceInDefaults(defaults);
    lumora_cloudExtensionsLog().notice("Attempting to set local new tab page from sync to {}", {outside::log::Hashed(winner.value_or(""))});
    // Both may be empty, which means that no extension is set on either side, and that is no
    // change either.
    if (winner == current) {
        lumora_cloudExtensionsLog().notice("Skipping setting local new tab page because there would be no change");
        return;
    }
    // Has to be read before the tab preference is changed. New windows follow only if they used
    // the same page as new tabs; a page chosen separately for windows is kept.
    bool windowFollows = preferences.extensionComposedIdentifierForNewWindowPreferenceInDefaults(defaults) == current;
    if (!winner) {
        lumora_cloudExtensionsLog().notice("Clearing local new tab page from sync");
        preferences.clearNewTabBehaviorInDefaults(defaults, false);
        if (windowFollows) preferences.clearNewWindowBehaviorInDefaults(defaults);
        outside::NotificationCenter::defaultCenter().post(std::string(kNewTabPageDidChangeNotification));
        return;
    }
    // Tries the winner's own identifier and then its counterparts, so a choice made on the other
    // platform finds the build installed here.
    for (const auto& identifier : _allComposedIdentifiersAssociatedWithComposedIdentifier(*winner)) {
        auto extension = controller->extensionWithComposedIdentifier(identifier);
        auto data = extension ? controller->webExtensionForExtension(extension) : nullptr;
        if (!data) continue;
        if (!data->newTabOverridePageURL()) {
            lumora_cloudExtensionsLog().notice("New tab page extension {} not set from sync because it doesn't have a new tab page",
                                   {outside::log::Hashed(*winner)});
            // An installed match without a new tab page ends the attempt; the remaining
            // identifiers aren't tried, and the present setting stays.
            return;
        }
        lumora_cloudExtensionsLog().notice("Setting the new tab page to be existing extension {} from sync", {outside::log::Hashed(*winner)});
        // The local build's own identifier, which may be the counterpart of the winner's.
        preferences.setNewTabBehaviorWithExtensionComposedIdentifier(data->composedIdentifier(), defaults, false);
        if (windowFollows) preferences.setNewWindowBehaviorWithExtensionComposedIdentifier(data->composedIdentifier(), defaults);
        outside::NotificationCenter::defaultCenter().post(std::string(kNewTabPageDidChangeNotification));
        return;
    }
    lumora_cloudExtensionsLog().notice("New tab page extension {} not set from sync because it's not installed on the system", {outside::log::Hashed(*winner)});
}

// The order matters: flag and stored setting first, then publishing or withdrawing this device,
// then a fresh fetch, and last the notice to other processes, which read the stored setting when
// it arrives.
void KRTCloudExtensionStateManager::setExtensionSyncEnabled(bool enabled) {
    if (enabled == extensionSyncEnabled_) return;
    extensionSyncEnabled_ = enabled;
    lumora_cloudExtensionsLog().notice("Changing extension sync enabled to {}", {outside::log::Pub(enabled ? "YES" : "NO")});
    if (defaults_) defaults_->setBool(enabled, KRTCloudExtensionSyncEnabledKey);
    if (enabled) {
        // Both calls return at once while the flag is off, so they depend on the assignment above.
        localExtensionStateDidChange();
        userDidUpdateVimbleExtensionsDatabase();
    } else {
        // Periodic saving stops before the deletion is requested; a save that came due later would
        // try to publish the device again.
        _invalidatePeriodicDeviceSaving();
        _deleteCurrentDeviceFromSkyledger();
    }
    _updateCloudExtensionStatesFromSyncAgent();
    // Every process of the user re-reads the setting, this one included.
    outside::ipc::SystemNotificationCenter::shared().post(std::string(kCloudExtensionSyncStateDidChangeNotification));
}

void KRTCloudExtensionStateManager::_deleteCurrentDeviceFromSkyledger() {
    lumora_cloudExtensionsLog().notice("Deleting current device from Skyledger");
    // Passes true because the user has just turned sync off; with false the check would refuse and
    // the record would stay in the cloud.
    _determineExtensionSyncAvailability(true, [this](bool available) {
        if (!available) {
            lumora_cloudExtensionsLog().error("Could not delete current device from Skyledger because extension syncing is not available");
            return;
        }
        auto controller = _defaultWebExtensionsController();
        auto uuid = controller ? controller->_deviceUUIDString() : std::nullopt;
        if (!uuid || uuid->empty()) {
            lumora_cloudExtensionsLog().error("Could not determine UUID for current device");
            return;
        }
        agent_->deleteCloudExtensionDevicesWithUUIDStrings({*uuid}, cloudStateErrorLogger("Deleting current device failed with error {}"));
    });
}

// Adopts the stored setting directly instead of going through setExtensionSyncEnabled. That method
// posts the very notification handled here.
void KRTCloudExtensionStateManager::_extensionSyncEnabledStateDidChangeDistributedNotificationHandler() {
    if (defaults_) {
        extensionSyncEnabled_ = storedExtensionSyncEnabled();
    }
    _updateCloudExtensionStatesFromSyncAgent();
}

// Call once the providers are added: the fetch at the end compares the cloud with what they
// report. Each call registers its observers anew.
void KRTCloudExtensionStateManager::start(std::function<bool()> hasExtensionManagement) {
    // Management turns sync off before anything is observed or fetched. An empty function counts
    // as not managed.
    if (hasExtensionManagement && hasExtensionManagement()) setExtensionSyncEnabled(false);
    auto& system = outside::ipc::SystemNotificationCenter::shared();
    // A notification may already be queued when the manager goes away. Holding the token weakly
    // lets the handler notice that and do nothing.
    auto whileAlive = [weakAlive = std::weak_ptr<bool>(alive_)](std::function<void()> work) {
        return [weakAlive, work = std::move(work)](const std::string&) {
            if (weakAlive.lock()) work();
        };
    };
    systemObservations_.push_back(system.addObserver(std::string(kCloudExtensionsWereUpdatedOnServerNotification), outside::dispatch::Queue::main(),
                                                     whileAlive([this] { _updateCloudExtensionStatesFromSyncAgent(kCloudExtensionsWereUpdatedOnServerNotification); })));
    systemObservations_.push_back(system.addObserver(std::string(kCloudExtensionSyncStateDidChangeNotification), outside::dispatch::Queue::main(),
                                                     whileAlive([this] { _extensionSyncEnabledStateDidChangeDistributedNotificationHandler(); })));
    // The function is kept and asked again at each change, so the answer is the one valid at that
    // moment. It was moved from here on and can't be used further down.
    managedObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTManagedExtensionsStateDidChangeNotification), nullptr, outside::dispatch::Queue::main(),
        [this, weakAlive = std::weak_ptr<bool>(alive_), hasExtensionManagement = std::move(hasExtensionManagement)](const outside::Notification&) {
            if (weakAlive.lock()) _managedExtensionStateDidChange(hasExtensionManagement && hasExtensionManagement());
        });
    _updateCloudExtensionStatesFromSyncAgent();
}

void KRTCloudExtensionStateManager::userDidUpdateVimbleExtensionsDatabase() {
    // Silently does nothing with sync off or without an agent; the service isn't told later.
    if (extensionSyncEnabled_ && agent_) agent_->userDidUpdateVimbleExtensionsDatabase();
}

// The start of management switches sync off and stores that. Its end doesn't switch sync back on;
// it only refreshes the cloud data if the service can be reached.
void KRTCloudExtensionStateManager::_managedExtensionStateDidChange(bool hasExtensionManagement) {
    if (hasExtensionManagement) {
        setExtensionSyncEnabled(false);
        return;
    }
    _determineExtensionSyncAvailability(true, [this](bool available) {
        if (available) _updateCloudExtensionStatesFromSyncAgent();
    });
}

KRTCloudExtensionStateManager::~KRTCloudExtensionStateManager() {
    // Handlers are unregistered before the schedulers go, so that no new notification reaches a
    // manager that is being taken down.
    for (auto token : systemObservations_) outside::ipc::SystemNotificationCenter::shared().removeObserver(token);
    inactiveDevicePruningScheduler_.reset();
    _invalidatePeriodicDeviceSaving();
}

namespace {

// A periodic activity counted from when it last ran (never sooner than a second from now); its
// work runs on the main queue while the manager lives.
std::unique_ptr<KRTPeriodicActivityScheduler> cloudStatePeriodicActivity(double interval, std::optional<outside::Date> lastFireDate,
                                                                         std::weak_ptr<bool> alive, std::function<void()> work) {
    // Without a last date the scheduler receives none. The token is passed as a weak pointer, so
    // the activity doesn't keep it alive.
    return std::make_unique<KRTPeriodicActivityScheduler>(interval, 1, lastFireDate, [alive = std::move(alive), work = std::move(work)] {
        // The token is checked on the main queue, right before the work, not when the timer fires;
        // the manager may go away between the two.
        outside::dispatch::Queue::main()->async([alive, work] {
            if (alive.lock()) work();
        });
    });
}

}  // namespace

void KRTCloudExtensionStateManager::_invalidatePeriodicDeviceSaving() {
    periodicDeviceSavingScheduler_.reset();
}

// Safe to repeat: the old scheduler is dropped and the new one counts from the stored date of the
// last save. After a save just now, the next one is a full interval away.
void KRTCloudExtensionStateManager::_ensureCurrentDeviceIsSavedPeriodically() {
    _invalidatePeriodicDeviceSaving();
    periodicDeviceSavingScheduler_ = cloudStatePeriodicActivity(saveCurrentDeviceTimeInterval_,
        storedDate(KRTDateOfLastSaveOfCurrentCloudExtensionDeviceKey), alive_, [this] {
            _saveCurrentDeviceToSkyledgerWithCompletionHandler([alive = alive_, this](std::optional<outside::Error> error) {
                if (error) {
                    cloudStateErrorLogger("Periodic save of current device to Skyledger failed with error {}")(std::move(error));
                    // The stored date isn't moved on failure, so a scheduler built later still
                    // counts from the last save that worked.
                    return;
                }
                cloudStateOnMain(alive, [this] { storeDate(KRTDateOfLastSaveOfCurrentCloudExtensionDeviceKey, outside::dispatch::wallNow()); });
            });
        });
}

// Sends the device record without the extension states. That is enough to show that the device is
// still in use.
void KRTCloudExtensionStateManager::_saveCurrentDeviceToSkyledgerWithCompletionHandler(KRTCloudExtensionSyncAgent::ErrorCompletion completion) {
    lumora_cloudExtensionsLog().notice("Doing periodic save of current device to Skyledger");
    _determineExtensionSyncAvailability(false, [this, completion = std::move(completion)](bool available) mutable {
        if (!available) {
            completion(cloudStateSyncUnavailableError());
            return;
        }
        // Built after the availability answer, so it reflects the name and preferences at the time
        // of sending.
        auto device = _extensionDeviceDictionaryForCurrentDevice();
        if (!device) {
            completion(outside::Error::withDescription(std::string(KRTCloudExtensionStateManagerErrorDomain), 1,
                                                       "Could not compute cloud extension device dictionary"));
            return;
        }
        agent_->saveExtensionDeviceWithDictionaryRepresentation(std::move(*device), std::move(completion));
    });
}

void KRTCloudExtensionStateManager::_schedulePruningOfInactiveDevices() {
    inactiveDevicePruningScheduler_ = cloudStatePeriodicActivity(pruneInactiveDevicesTimeInterval_,
        storedDate(KRTDateOfLastPruningOfInactiveCloudExtensionDevicesKey), alive_, [this] {
            _pruneInactiveDevicesFromSkyledgerWithCompletionHandler([this](bool attempted, bool changed) {
                // An attempt that finds nothing to prune also moves the date. Only a run refused
                // for lack of sync leaves it.
                if (attempted) storeDate(KRTDateOfLastPruningOfInactiveCloudExtensionDevicesKey, outside::dispatch::wallNow());
                // Fewer devices may give a different winner, so the remaining data is applied as
                // after a fetch.
                if (changed) _cloudExtensionStatesWereUpdated();
            });
        });
}

void KRTCloudExtensionStateManager::_pruneInactiveDevicesFromSkyledgerWithCompletionHandler(std::function<void(bool, bool)> completion) {
    lumora_cloudExtensionsLog().notice("Pruning inactive extension devices from Skyledger");
    // The two results are "attempted" and "changed". The deletion at the service runs on its own,
    // and its outcome isn't part of them.
    _determineExtensionSyncAvailability(false, [this, completion = std::move(completion)](bool available) {
        if (!available) {
            lumora_cloudExtensionsLog().notice("Skipping pruning inactive extension devices from Skyledger because extension sync is off");
            completion(false, false);
            return;
        }
        auto controller = _defaultWebExtensionsController();
        auto uuid = controller ? controller->_deviceUUIDString() : std::nullopt;
        completion(true, _pruneInactiveDevices(uuid.value_or(""), outside::dispatch::wallNow(), timeIntervalBeforeAssumingDeviceHasBecomeInactive_));
    });
}

// Suggests apps whose extension is on elsewhere but which aren't installed here. Each cloud
// extension is joined with its counterpart, checked against the local profiles, traced to an app,
// and dropped if that app is installed or already listed.
std::vector<KRTAvailableAppWithExtension> KRTCloudExtensionStateManager::extensionAppsFromOtherDevices() {
    std::vector<KRTAvailableAppWithExtension> apps;
    if (!cloudExtensionStates_ || !host_) return apps;
    std::vector<std::string> profiles;
    for (const auto& provider : stateProviders_)
        if (auto profile = provider->profileServerIDForStateManager(*this)) profiles.push_back(*profile);
    std::set<std::string, std::less<>> handled, keys;
    for (const auto& entry : *cloudExtensionStates_) {
        const auto& identifier = entry.first;
        if (handled.count(identifier)) continue;
        auto associated = _allComposedIdentifiersAssociatedWithComposedIdentifier(identifier);
        auto states = _cloudExtensionStateForComposedIdentifiers(associated);
        // Judged for the profiles that exist on this device. An extension that is on only in a
        // profile unknown here isn't suggested, and without any profile nothing is.
        bool enabledSomewhere = std::any_of(profiles.begin(), profiles.end(), [&states](const std::string& profile) {
            return _determineEnabledStateFromCloudExtensionState(states, profile);
        });
        if (!enabledSomewhere) {
            lumora_cloudExtensionsLog().notice("Skipping {} in extensionAppsFromOtherDevices because it isn't enabled", {outside::log::Priv(identifier)});
            continue;
        }

        std::optional<std::string> desktopBundle, tolvanID;
        bool found = false;
        // The first state that names an app bundle decides. A HalvoOS bundle gives a desktop app;
        // a KelvoOS bundle gives a store item, provided the state has a store identifier. States
        // with neither are passed over.
        for (const auto& state : states) {
            // Dereferenced without a test because the list was filtered to dictionaries when it
            // was gathered.
            const auto& dictionary = *state.asDictionary();
            const auto* halvo = cloudStateStringFor(dictionary, KRTLumoraExtensionStateHalvoOSAppBundleIdentifier);
            const auto* kelvo = cloudStateStringFor(dictionary, KRTLumoraExtensionStateKelvoOSAppBundleIdentifier);
            if (halvo && !halvo->empty()) {
                desktopBundle = *halvo;
                found = true;
            } else if (kelvo && !kelvo->empty()) {
                if (const auto* store = cloudStateStringFor(dictionary, KRTLumoraExtensionStateContainingAppTolvanID)) {
                    tolvanID = *store;
                    found = true;
                }
            } else {
                continue;
            }
            break;
        }
        // No state settled it, so the store identifier of the first state is used, if it has one.
        if (!found && !states.empty()) {
            if (const auto* store = cloudStateStringFor(*states.front().asDictionary(), KRTLumoraExtensionStateContainingAppTolvanID)) tolvanID = *store;
            // Internal builds may name the desktop app of a store item the cloud does not tie to one.
            if (tolvanID && outside::isInternalBuild() && defaults_)
                if (auto map = defaults_->dictionaryForKey(KRTDebugCloudExtensionAssociatedAppIdentifierMapKey))
                    if (const auto* bundle = cloudStateStringFor(*map, *tolvanID); bundle && !bundle->empty()) {
                        desktopBundle = *bundle;
                        // Only one of the two identifiers may remain: the code below treats a set
                        // desktop bundle as a desktop app and the rest as store items.
                        tolvanID.reset();
                    }
        }

        auto developer = developerIdentifierFromComposedIdentifier(identifier);
        // Desktop apps are looked up with the developer in front, store items by their identifier
        // alone. Developer "XYZ" and bundle "com.a.App" give "XYZ.com.a.App".
        std::optional<std::string> installedIdentifier = desktopBundle ? std::optional<std::string>(developer.value_or("") + "." + *desktopBundle) : tolvanID;
        // Done before the installed check, so that a counterpart of an installed app isn't
        // suggested in its own right.
        handled.insert(associated.begin(), associated.end());
        if (installedIdentifier && host_->hasInstalledApplicationWithIdentifier(*installedIdentifier)) {
            lumora_cloudExtensionsLog().notice("Skipping {} in extensionAppsFromOtherDevices because its containing app is installed", {outside::log::Priv(identifier)});
            continue;
        }
        auto key = desktopBundle ? desktopBundle : tolvanID;
        // One app may carry several extensions; the set lets it into the list once. An extension
        // that leads to no app is dropped here.
        if (!key || !keys.insert(*key).second) continue;
        lumora_cloudExtensionsLog().notice("Creating available app for composed identifier: {} with tolvanID: {}, platform specific bundle identifier: {}",
                               {outside::log::Priv(identifier), outside::log::Priv(tolvanID.value_or("")), outside::log::Priv(desktopBundle.value_or(""))});
        if (desktopBundle) {
            KRTAvailableAppWithExtension app(std::nullopt, desktopBundle);
            // The team is set on desktop apps only and stays empty if the composed identifier has
            // no developer part.
            app.setRequiredTeamID(developer);
            apps.push_back(std::move(app));
        } else {
            apps.emplace_back(tolvanID, std::nullopt);
        }
    }
    return apps;
}
