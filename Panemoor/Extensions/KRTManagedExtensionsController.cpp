/*
 * Answers each question about managed extensions from one cached dictionary. Questions reach it
 * through policy(), directly or by way of entryFor(); policy() compares the file's stamp with the
 * cached one and rereads on a difference. It hands out a shared pointer to const data, so a caller
 * can go on using its snapshot after another thread has put a newer one in the cache. PolicyHold
 * keeps a count under the same mutex, and while that count is above zero one look at the file
 * serves the questions that follow.
 */
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"

#include <algorithm>
#include <cstdlib>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"

using outside::Value;

namespace {

std::filesystem::path managedExtensionsPreferencesDirectory() {
    // An empty variable counts as unset. It is read when sharedController() makes a controller, so
    // changing it later does not move one that exists.
    if (const char* env = std::getenv("LUMORA_MANAGED_PREFERENCES_DIR"); env && *env) return env;
    return "/etc/lumora/managed-preferences";
}

std::vector<std::string> managedStrings(const Value* value) {
    std::vector<std::string> out;
    // A missing value and one that is not an array both give an empty list; elements that are not
    // strings are left out.
    if (!value || !value->asArray()) return out;
    for (const auto& element : *value->asArray())
        if (auto s = element.asString()) out.push_back(*s);
    return out;
}

}  // namespace

namespace {
std::mutex& sharedControllerMutex() {
    // A function-local static is built on first use, so it is ready even for a caller that runs
    // during static initialization.
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<KRTManagedExtensionsController>& sharedControllerSlot() {
    static std::shared_ptr<KRTManagedExtensionsController> slot;
    return slot;
}
}  // namespace

std::shared_ptr<KRTManagedExtensionsController> KRTManagedExtensionsController::sharedController() {
    std::lock_guard lock(sharedControllerMutex());
    auto& slot = sharedControllerSlot();
    // Made on first use and again after setSharedController(nullptr) has emptied the slot. Callers
    // that still hold the earlier controller keep it alive through their own pointer.
    if (!slot) slot = std::make_shared<KRTManagedExtensionsController>(managedExtensionsPreferencesDirectory());
    return slot;
}

void KRTManagedExtensionsController::setSharedController(std::shared_ptr<KRTManagedExtensionsController> controller) {
    std::lock_guard lock(sharedControllerMutex());
    sharedControllerSlot() = std::move(controller);
}

KRTManagedExtensionsController::PolicyHold::PolicyHold(const KRTManagedExtensionsController& controller) : controller_(controller) {
    std::lock_guard lock(controller_.mutex_);
    // Only the outermost hold clears the flag. A nested hold takes the count from 1 to 2 and
    // leaves it alone, so it shares the read already made instead of causing another.
    if (controller_.holds_++ == 0) controller_.checkedDuringHold_ = false;
}

KRTManagedExtensionsController::PolicyHold::~PolicyHold() {
    std::lock_guard lock(controller_.mutex_);
    --controller_.holds_;
}

std::shared_ptr<const Value::Dictionary> KRTManagedExtensionsController::policy() const {
    {
        std::lock_guard lock(mutex_);
        if (holds_ > 0 && checkedDuringHold_ && cached_) return cached_;
    }
    // The administrator may change the file at any time; it is read again when its size or
    // modification time differ from the last read.
    std::error_code ec;
    const auto file = directory_ / (std::string(kManagedExtensionsDomain) + ".plist");
    // The stamp is taken before the contents are read. If the file changes in between, the newer
    // contents are cached under the older stamp, and the next comparison sees a difference and
    // reads again. No file gives no stamp.
    const auto stamp = std::filesystem::exists(file, ec)
                           ? std::optional(std::pair(std::filesystem::last_write_time(file, ec), std::filesystem::file_size(file, ec)))
                           : std::nullopt;
    std::lock_guard lock(mutex_);
    // Set even when the stamp turns out unchanged, since the look at the file is what a hold
    // saves, not only the parsing.
    if (holds_ > 0) checkedDuringHold_ = true;
    // Two empty stamps compare equal, so an absent file is also answered from the cache, as an
    // empty policy.
    if (cached_ && cachedStamp_ == stamp) return cached_;
    auto out = std::make_shared<Value::Dictionary>();
    if (stamp) {
        auto managed = outside::Defaults::makeUnshared(kManagedExtensionsDomain, directory_);
        if (managed)
            for (std::string_view key : {"Blocklist", "ManagedExtensions"})
                if (auto value = (*managed)->objectForKey(key)) out->emplace(std::string(key), std::move(*value));
    }
    // The first read has nothing to compare with and announces nothing. A file rewritten with the
    // same values gets a new stamp but compares equal, so it is silent too. The post must not run
    // here directly: mutex_ is held and not recursive, so a handler asking for the policy would
    // deadlock.
    const bool changed = cached_ && *cached_ != *out;
    cached_ = std::move(out);
    cachedStamp_ = stamp;
    // Those who act on the policy hear of a change on the main queue, after this read is done
    // (their handlers ask again and find this read).
    if (changed)
        outside::dispatch::Queue::main()->async(
            [] { outside::NotificationCenter::defaultCenter().post(std::string(KRTManagedExtensionsStateDidChangeNotification)); });
    return cached_;
}

bool KRTManagedExtensionsController::hasAnyExtensionManagement() const {
    auto all = policy();
    for (std::string_view key : {"Blocklist", "ManagedExtensions"}) {
        auto it = all->find(key);
        if (it == all->end()) continue;
        // Either key may hold an array or a dictionary here; an empty one counts as no management.
        if (const auto* list = it->second.asArray(); list && !list->empty()) return true;
        if (const auto* map = it->second.asDictionary(); map && !map->empty()) return true;
    }
    return false;
}

// Returns a copy, so the entry stays usable after the policy it came from has been replaced.
std::optional<Value::Dictionary> KRTManagedExtensionsController::entryFor(std::string_view composedIdentifier) const {
    auto all = policy();
    auto extensions = all->find("ManagedExtensions");
    if (extensions == all->end() || !extensions->second.asDictionary()) return std::nullopt;
    const auto& map = *extensions->second.asDictionary();
    auto it = map.find(composedIdentifier);
    if (it == map.end()) {
        // An entry may also name the bundle identifier alone (the composed identifier without
        // its developer part).
        auto space = composedIdentifier.find(" (");
        // "com.example.ext (TEAM)" is looked up again as "com.example.ext". The exact composed
        // identifier is tried first and wins when both are present.
        if (space != std::string_view::npos) it = map.find(composedIdentifier.substr(0, space));
    }
    if (it == map.end() || !it->second.asDictionary()) return std::nullopt;
    return *it->second.asDictionary();
}

int KRTManagedExtensionsController::managedExtensionStateForComposedIdentifier(std::string_view composedIdentifier) const {
    auto entry = entryFor(composedIdentifier);
    if (!entry) return 0;
    auto state = entry->find("State");
    const std::string* text = state == entry->end() ? nullptr : state->second.asString();
    if (!text) return 0;
    if (*text == "AlwaysOn") return 1;
    if (*text == "AlwaysOff") return 2;
    if (*text == "Allowed") return 3;
    // A state with any other spelling or letter case reads as not managed.
    return 0;
}

bool KRTManagedExtensionsController::isBlocked(std::string_view bundleIdentifier, std::string_view composedIdentifier,
                                               const std::optional<std::string>& developerIdentifier) const {
    auto all = policy();
    auto it = all->find("Blocklist");
    auto blocked = managedStrings(it == all->end() ? nullptr : &it->second);
    // Entries are compared whole, without wildcards. An extension that has no developer identifier
    // can match only by its other two names.
    return std::any_of(blocked.begin(), blocked.end(), [&](const std::string& entry) {
        return entry == bundleIdentifier || entry == composedIdentifier || (developerIdentifier && entry == *developerIdentifier);
    });
}

std::vector<std::string> KRTManagedExtensionsController::allowedDomainsForComposedIdentifier(std::string_view composedIdentifier) const {
    auto entry = entryFor(composedIdentifier);
    // An extension without an entry and one whose entry lacks the key both give an empty list;
    // allDomainsAreManagedForComposedIdentifier() tells these from a list that is present but
    // empty.
    return entry ? managedStrings(entry->count("AllowedDomains") ? &entry->find("AllowedDomains")->second : nullptr) : std::vector<std::string>{};
}

std::vector<std::string> KRTManagedExtensionsController::deniedDomainsForComposedIdentifier(std::string_view composedIdentifier) const {
    auto entry = entryFor(composedIdentifier);
    return entry ? managedStrings(entry->count("DeniedDomains") ? &entry->find("DeniedDomains")->second : nullptr) : std::vector<std::string>{};
}

bool KRTManagedExtensionsController::allDomainsAreManagedForComposedIdentifier(std::string_view composedIdentifier) const {
    auto entry = entryFor(composedIdentifier);
    // Presence of the key decides, not its contents: "AllowedDomains": [] already counts as
    // managed.
    return entry && (entry->count("AllowedDomains") || entry->count("DeniedDomains"));
}

bool KRTManagedExtensionsController::domainIsManaged(std::string_view host, std::string_view composedIdentifier) const {
    auto names = [&](const std::string& domain) {
        if (domain == "*") return true;
        std::string_view base = domain;
        const bool withSubdomains = base.starts_with("*");
        if (withSubdomains) base.remove_prefix(base.starts_with("*.") ? 2 : 1);
        if (host == base) return true;
        return withSubdomains && host.size() > base.size() && host.ends_with(base) && host[host.size() - base.size() - 1] == '.';
    };
    // Each list asks for the policy by itself; under a PolicyHold both come from the same read.
    auto allowed = allowedDomainsForComposedIdentifier(composedIdentifier);
    auto denied = deniedDomainsForComposedIdentifier(composedIdentifier);
    return std::any_of(allowed.begin(), allowed.end(), names) || std::any_of(denied.begin(), denied.end(), names);
}

int KRTManagedExtensionsController::managedExtensionPrivateBrowsingStateForComposedIdentifier(std::string_view composedIdentifier) const {
    auto entry = entryFor(composedIdentifier);
    if (!entry) return 0;
    auto it = entry->find("PrivateBrowsing");
    const std::string* text = it == entry->end() ? nullptr : it->second.asString();
    if (!text) return 0;
    return *text == "AlwaysOn" ? 1 : *text == "AlwaysOff" ? 2 : 0;
}
