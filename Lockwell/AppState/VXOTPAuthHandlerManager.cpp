/*
 * Reads the desktop's handler records for two probe links, publishes a filtered and sorted list
 * with the current default, and changes defaults through the registry. Each load looks up
 * "otpauth" and then "otpauth-migration"; a scheme whose lookup fails is logged and adds nothing,
 * while the other still counts. Changes go through one chained routine that starts the second
 * scheme from the first one's completion. Picking a handler and migrating both end in a reload, so
 * the published values come from the registry and not from the request. The migration also relies
 * on a flag set by the load just before it.
 */
#include "Lockwell/AppState/VXOTPAuthHandlerManager.h"

#include <algorithm>
#include <unordered_set>

#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/URLSchemeHandlerRegistryExtras.h"

namespace {

using outside::desktop::SchemeHandlerApplication;
using outside::desktop::URLSchemeHandlerRegistry;

// A default the registry names but that may not handle these links.
outside::Error invalidOTPAuthHandlerError(const std::optional<std::string>& bundleIdentifier) {
    // The identifier goes into the details only when the record has one, so a missing key means
    // the default had no bundle identifier at all.
    outside::Value::Dictionary details;
    if (bundleIdentifier) details["bundleIdentifier"] = outside::Value(*bundleIdentifier);
    return outside::Error("com.zantic.Lockwell.InvalidOTPAuthHandlerError", 1, std::move(details));
}

// When the registry can't give a relationship, the application counts as being outside the
// directory, which makes a system settings copy invalid.
bool isInSystemApplicationsDirectory(const URLSchemeHandlerRegistry& registry, const SchemeHandlerApplication& application) {
    auto relationship = registry.relationshipToSystemApplicationsDirectory(application.location);
    return relationship && *relationship == outside::desktop::DirectoryRelationship::contains;
}

// The bundle identifier is what the setters take and what the list is deduplicated by, so a record
// without one can't be used. Only the system settings identifier needs the location check; any
// other non-empty identifier passes at once.
bool isValidHandler(const URLSchemeHandlerRegistry& registry, const SchemeHandlerApplication& application) {
    if (!application.bundleIdentifier || application.bundleIdentifier->empty()) return false;
    if (*application.bundleIdentifier != VXOTPAuthHandlerManager::systemSettingsBundleIdentifier) return true;
    // A copy of the system settings application anywhere else is never a handler.
    return isInSystemApplicationsDirectory(registry, application);
}

// The links the registry is asked about in place of any link of their scheme, made once.
const outside::URL& otpauthProbeURL() {
    // The parse result is dereferenced unchecked, which holds only while the literal is a valid
    // URL. Only the scheme matters to the lookup; the host is filler.
    static const outside::URL link = *outside::URL::parse("otpauth://abc");
    return link;
}
const outside::URL& otpauthMigrationProbeURL() {
    static const outside::URL link = *outside::URL::parse("otpauth-migration://abc");
    return link;
}

// An empty list is a success here; only a failure of the registry itself is an error. The records
// are moved out of the local result, which isn't used afterwards.
outside::Result<std::vector<SchemeHandlerApplication>> claimingApplications(const URLSchemeHandlerRegistry& registry, const outside::URL& probe) {
    auto claiming = registry.claimingApplications(probe);
    if (!claiming) return claiming.error();
    std::vector<SchemeHandlerApplication> valid;
    for (auto& application : *claiming) {
        if (isValidHandler(registry, application)) valid.push_back(std::move(application));
    }
    return valid;
}

// Unlike the claiming list, where an invalid record is just dropped, an invalid default turns the
// whole lookup into an error.
outside::Result<SchemeHandlerApplication> defaultApplication(const URLSchemeHandlerRegistry& registry, const outside::URL& probe) {
    auto application = registry.defaultApplication(probe);
    if (!application) return application.error();
    if (!isValidHandler(registry, *application)) return invalidOTPAuthHandlerError(application->bundleIdentifier);
    return *application;
}

// What one scheme yields when both lookups succeed. Every record in it has passed isValidHandler,
// so its bundle identifier is present and not empty.
struct SchemeLookup {
    std::vector<SchemeHandlerApplication> claiming;
    SchemeHandlerApplication defaultApplication;
};

// Both lookups of one scheme, or the first failure.
outside::Result<SchemeLookup> lookUp(const URLSchemeHandlerRegistry& registry, const outside::URL& probe) {
    // A failure of either lookup discards the other's result: if a scheme's default is invalid,
    // the applications that claim the scheme are left out of the list as well.
    auto claiming = claimingApplications(registry, probe);
    if (!claiming) return claiming.error();
    auto chosen = defaultApplication(registry, probe);
    if (!chosen) return chosen.error();
    return SchemeLookup{std::move(*claiming), std::move(*chosen)};
}

// The empty fallback only satisfies the types: records that come through lookUp have an
// identifier.
VXOTPAuthHandler handlerFor(const SchemeHandlerApplication& application) {
    return {application.bundleIdentifier.value_or(""), application.localizedName};
}

}  // namespace

std::shared_ptr<VXOTPAuthHandlerManager> VXOTPAuthHandlerManager::make(std::shared_ptr<URLSchemeHandlerRegistry> registry) {
    if (!registry) registry = URLSchemeHandlerRegistry::shared();
    // The constructor is private, so std::make_shared can't reach it. The manager must be owned by
    // a shared_ptr, because selectHandler and migrateDefaultHandlerIfNeeded call weak_from_this
    // and shared_from_this.
    std::shared_ptr<VXOTPAuthHandlerManager> manager(new VXOTPAuthHandlerManager(std::move(registry)));
    manager->reloadHandlers();
    return manager;
}

VXOTPAuthHandlerManager::VXOTPAuthHandlerManager(std::shared_ptr<URLSchemeHandlerRegistry> registry) : registry_(std::move(registry)) {}

// Gathers the records of both schemes, settles the default, then removes duplicates, sorts and
// publishes. The candidate is set only if the "otpauth" lookup succeeds; a successful migration
// lookup can replace it but never supply it alone.
void VXOTPAuthHandlerManager::reloadHandlers() {
    std::vector<SchemeHandlerApplication> records;
    std::optional<SchemeHandlerApplication> candidate;

    if (auto standard = lookUp(*registry_, otpauthProbeURL())) {
        // Set only on success, so after a failed lookup the flag still tells what an earlier load
        // found. migrateDefaultHandlerIfNeeded reads it to decide whether the standard schemes
        // move.
        defaultHandlerWasSystemBeforeFiltering_ = standard->defaultApplication.bundleIdentifier == std::string(systemSettingsBundleIdentifier);
        records.insert(records.end(), standard->claiming.begin(), standard->claiming.end());
        candidate = standard->defaultApplication;
    } else {
        KRTLog::vorerodid().error("Failed to load otpauth URL handlers: {}", {outside::log::Pub(lumora_privacyPreservingDescription(standard.error()))});
    }

    if (auto migration = lookUp(*registry_, otpauthMigrationProbeURL())) {
        // Appended after the "otpauth" records, so when an application claims both schemes its
        // "otpauth" record comes first and is the one kept below. Example: with system settings as
        // the "otpauth" default and another application as the migration default, that other
        // application becomes the candidate.
        records.insert(records.end(), migration->claiming.begin(), migration->claiming.end());
        // The migration default stands in only for the system settings application.
        if (candidate && candidate->bundleIdentifier == std::string(systemSettingsBundleIdentifier) &&
            migration->defaultApplication.bundleIdentifier != std::string(systemSettingsBundleIdentifier))
            candidate = migration->defaultApplication;
    } else {
        KRTLog::vorerodid().error("Failed to load otpauth-migration URL handlers: {}",
                                   {outside::log::Pub(lumora_privacyPreservingDescription(migration.error()))});
    }

    std::vector<VXOTPAuthHandler> handlers;
    std::unordered_set<std::string> seen;
    for (const auto& record : records) {
        // insert reports whether the identifier is new, so the first record of each identifier
        // wins and later ones are dropped along with their display names.
        if (seen.insert(record.bundleIdentifier.value_or("")).second) handlers.push_back(handlerFor(record));
    }
    // By name, then bundle identifier, in the order of their Unicode scalar values after
    // canonical normalisation (the byte order of the composed UTF-8): case-sensitive, not
    // localised, and canonically equivalent names (a precomposed accent or a combining one)
    // compare equal.
    struct Keyed {
        std::string name;
        std::string identifier;
        VXOTPAuthHandler handler;
    };
    // The composed keys are worked out once per handler instead of in every comparison, and the
    // handler keeps its original spelling for publishing.
    std::vector<Keyed> keyed;
    keyed.reserve(handlers.size());
    for (auto& handler : handlers) {
        // A braced list is evaluated left to right, so both keys are read from the handler before
        // it is moved from. Putting the handler first would build the keys from emptied strings.
        keyed.push_back({lumora_canonicallyComposedString(handler.bundleDisplayName), lumora_canonicallyComposedString(handler.bundleIdentifier), std::move(handler)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // std::string compares bytes as unsigned values, which for UTF-8 gives scalar order: "Zed"
        // (0x5a) sorts before "apple" (0x61), and a name starting with "é" (0xc3) comes after
        // both.
        if (a.name != b.name) return a.name < b.name;
        return a.identifier < b.identifier;
    });
    handlers.clear();
    for (auto& entry : keyed) handlers.push_back(std::move(entry.handler));
    // System settings leaves the list only here, after the candidate was chosen, so it can still
    // be published as the selected handler.
    std::erase_if(handlers, [](const VXOTPAuthHandler& h) { return h.bundleIdentifier == systemSettingsBundleIdentifier; });

    // Must be worked out before the list is moved into the observable below. Without a candidate
    // the first handler by name is taken, and with an empty list the system settings identifier.
    std::string chosen = candidate ? candidate->bundleIdentifier.value_or("")
                                   : (!handlers.empty() ? handlers.front().bundleIdentifier : std::string(systemSettingsBundleIdentifier));
    availableHandlers.set(std::move(handlers));
    selectedHandlerBundleIdentifier.set(std::move(chosen));
    // Without a candidate only the identifier above is updated; selectedHandler keeps the value of
    // an earlier load.
    if (candidate) selectedHandler.set(handlerFor(*candidate));
}

// Runs two registry changes in sequence, the second from inside the first one's completion, and
// calls the caller's completion after the second. Failures are logged and never passed on, so the
// completion can't tell success from failure. With logsError the log carries the error's
// description, otherwise the bundle identifier that was to be set.
void VXOTPAuthHandlerManager::setHandlers(const std::string& bundleIdentifier, HandlerChange first, std::string_view firstScheme,
                                          HandlerChange second, std::string_view secondScheme, bool logsError, Done completion) {
    // A copy of the pointer instead of this: the chain uses nothing of the manager, so the second
    // change can start even if the manager has been destroyed by then.
    auto registry = registry_;
    // An error in the completion is a failure; the success flag is not read.
    auto report = [bundleIdentifier, logsError](std::string_view scheme, const std::optional<outside::Error>& error) {
        if (!error) return;
        if (logsError) {
            KRTLog::vorerodid().error("Failed to set default " + std::string(scheme) + " URL handler: {}",
                                       {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
        } else {
            KRTLog::vorerodid().error("Failed to set default " + std::string(scheme) + " URL handler to {}", {outside::log::Pub(bundleIdentifier)});
        }
    };
    // The scheme names arrive as views and are copied into strings for the completion, which may
    // run after this call has returned.
    first(*registry, bundleIdentifier,
          [registry, report, first = std::string(firstScheme), second, secondScheme = std::string(secondScheme), bundleIdentifier,
           completion](bool, const std::optional<outside::Error>& error) {
              report(first, error);
              // The second change runs whatever became of the first.
              second(*registry, bundleIdentifier, [report, secondScheme, completion](bool, const std::optional<outside::Error>& secondError) {
                  report(secondScheme, secondError);
                  if (completion) completion();
              });
          });
}

void VXOTPAuthHandlerManager::setDefaultHandler(const std::string& bundleIdentifier, Done completion) {
    setHandlers(bundleIdentifier, lumora_setDefaultOTPAuthURLHandlerToApplicationWithBundleIdentifier, "otpauth",
                lumora_setDefaultOTPAuthMigrationURLHandlerToApplicationWithBundleIdentifier, "otpauth-migration", true, std::move(completion));
}

void VXOTPAuthHandlerManager::setZanticHandler(const std::string& bundleIdentifier, Done completion) {
    setHandlers(bundleIdentifier, lumora_setZanticOTPAuthURLHandlerToApplicationWithBundleIdentifier, "zantic-otpauth",
                lumora_setZanticOTPAuthMigrationURLHandlerToApplicationWithBundleIdentifier, "zantic-otpauth-migration", false,
                std::move(completion));
}

// Only a weak reference is held while the change runs. If the manager is gone by the end, the
// reload is skipped but the completion still runs.
void VXOTPAuthHandlerManager::selectHandler(const std::string& bundleIdentifier, Done completion) {
    std::weak_ptr<VXOTPAuthHandlerManager> weak = weak_from_this();
    setDefaultHandler(bundleIdentifier, [weak, completion = std::move(completion)] {
        if (auto self = weak.lock()) self->reloadHandlers();
        if (completion) completion();
    });
}

void VXOTPAuthHandlerManager::migrateDefaultHandlerIfNeeded(Done completion) {
    // Without the app nothing is read or changed, and the completion runs synchronously, before
    // this call returns.
    if (!KRTFeatureAvailability::isTallykeepAppInstalled()) {
        if (completion) completion();
        return;
    }
    // Refreshes the flag tested below. This must come before the changes: once the app is the
    // default, a reload would no longer find system settings there.
    reloadHandlers();
    const std::string app(KRTTallykeepAppBundleIdentifier);
    auto self = shared_from_this();  // kept until the move is done, as its one run needs it
    // The last stage, shared by both branches: the vendor's schemes move, then the handlers are
    // read again, then the caller is told. Holding self here keeps the manager alive through both
    // pairs of changes, even if the caller drops its own pointer.
    auto finish = [self, app, completion = std::move(completion)] {
        self->setZanticHandler(app, [self, completion] {
            self->reloadHandlers();
            if (completion) completion();
        });
    };
    if (defaultHandlerWasSystemBeforeFiltering_) setDefaultHandler(app, std::move(finish));
    else finish();
}
