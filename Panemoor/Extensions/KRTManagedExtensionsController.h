// What the administrator decides about extensions: a property list the administrator writes
// into the managed-preferences directory (/etc/lumora/managed-preferences, or
// $LUMORA_MANAGED_PREFERENCES_DIR), domain "com.zantic.Lumora.ManagedExtensions":
//
//   Blocklist          array of bundle, composed or developer identifiers never to load
//   ManagedExtensions  {composed or bundle identifier: {"State": "AlwaysOn" | "AlwaysOff" | "Allowed",
//                       "AllowedDomains": [...], "DeniedDomains": [...],
//                       "PrivateBrowsing": "AlwaysOn" | "AlwaysOff"}}
//
// Read again on each question when the file changed, except while a hold lasts (a batch of
// questions, such as one load of the extension list, answered from one read). Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"

// Posted (on the main queue, no object) when a read of the administrator's file finds a policy
// other than the one read before it.
inline constexpr std::string_view KRTManagedExtensionsStateDidChangeNotification = "KRTManagedExtensionsStateDidChangeNotification";

class KRTManagedExtensionsController {
public:
    static constexpr std::string_view kManagedExtensionsDomain = "com.zantic.Lumora.ManagedExtensions";

    // The controller reading the system's managed-preferences directory, or the one put in its
    // place (null puts the system's back).
    static std::shared_ptr<KRTManagedExtensionsController> sharedController();
    static void setSharedController(std::shared_ptr<KRTManagedExtensionsController> controller);
    explicit KRTManagedExtensionsController(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // While the returned object lives, questions reuse the policy as first read during it
    // (the file is not looked at again); holds may nest.
    class PolicyHold {
    public:
        explicit PolicyHold(const KRTManagedExtensionsController& controller);
        ~PolicyHold();
        PolicyHold(const PolicyHold&) = delete;
        PolicyHold& operator=(const PolicyHold&) = delete;

    private:
        const KRTManagedExtensionsController& controller_;
    };
    [[nodiscard]] PolicyHold holdPolicy() const { return PolicyHold(*this); }

    // 0 not managed, 1 always on, 2 always off, 3 allowed (the user decides).
    int managedExtensionStateForComposedIdentifier(std::string_view composedIdentifier) const;
    bool isBlocked(std::string_view bundleIdentifier, std::string_view composedIdentifier,
                   const std::optional<std::string>& developerIdentifier) const;
    std::vector<std::string> allowedDomainsForComposedIdentifier(std::string_view composedIdentifier) const;
    std::vector<std::string> deniedDomainsForComposedIdentifier(std::string_view composedIdentifier) const;
    bool allDomainsAreManagedForComposedIdentifier(std::string_view composedIdentifier) const;
    // Whether the administrator decides the extension's access to `host`: a domain of its
    // allowed or denied domains names it ("*" every host, "*.example.com" the domain and its
    // subdomains, else that host alone).
    bool domainIsManaged(std::string_view host, std::string_view composedIdentifier) const;
    // Whether the administrator manages any extension at all (an entry or a blocklist).
    bool hasAnyExtensionManagement() const;
    // 0 not managed, 1 allowed, 2 not allowed.
    int managedExtensionPrivateBrowsingStateForComposedIdentifier(std::string_view composedIdentifier) const;

private:
    std::shared_ptr<const outside::Value::Dictionary> policy() const;
    std::optional<outside::Value::Dictionary> entryFor(std::string_view composedIdentifier) const;

    std::filesystem::path directory_;
    mutable std::mutex mutex_;
    // Guarded by mutex_: the last policy read and the file's stamp (time, size) when read.
    mutable std::shared_ptr<const outside::Value::Dictionary> cached_;
    mutable std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> cachedStamp_;
    // Guarded by mutex_: holds in force, and whether the file was looked at during them.
    mutable int holds_ = 0;
    mutable bool checkedDuringHold_ = false;
};
