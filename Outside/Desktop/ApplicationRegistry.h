// The registry of installed applications and their extensions, read from manifests: one JSON
// file per application (`<anything>.json`) in each registry directory:
//
//   {"bundleIdentifier": "com.example.Vault", "teamIdentifier": "ABCDE12345",
//    "localizedName": "Vault", "localizedNames": {"de": "Tresor"}, "executable": "/opt/vault/bin/vault",
//    "entitlements": {"name": true},
//    "extensions": [{"bundleIdentifier": "com.example.Vault.AutoFill",
//                    "extensionPoint": "com.zantic.authentication-services-credential-provider-ui",
//                    "executable": "...", "attributes": {"ProvidesPasswords": true}}]}
//
// An extension belongs to the application whose manifest lists it and is signed by the same
// team. A relative executable path is taken from the manifest's directory. Manifests that do
// not parse are skipped and logged; a bundle identifier claimed by two manifests is left out
// altogether, so no manifest can take over another app's identity by being read first.
//
// The user's election of extensions (which ones are turned on) is kept in one file beside the
// per-user registry directory, {"elected": [ids], "elections": {id: value}}, written atomically; a change made by another process is
// seen on the next question (the file is read again when it has changed).
//
// Directories: $LUMORA_APPLICATION_REGISTRY (colon-separated) when set, else
// <dataHome>/lumora/applications, then <prefix>/share/lumora/applications of the installation
// the program runs from (outside::installationPrefixes()), then /usr/share/lumora/applications,
// each once.
//
// A loaded registry is immutable except for the elections, which are guarded by a mutex:
// thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Desktop/BundleRecord.h"

namespace outside::desktop {

// Errors of the registry's lookups that report why they found nothing.
inline constexpr std::string_view kApplicationRegistryErrorDomain = "com.zantic.outside.ApplicationRegistry";
enum class ApplicationRegistryErrorCode : std::int64_t { notFound = 1 };

class ApplicationRegistry {
public:
    // Reads every manifest of `directories`; elections live in `electionsFile`.
    ApplicationRegistry(std::vector<std::filesystem::path> directories, std::filesystem::path electionsFile);

    // The registry of this process, read on first use from the default directories.
    static std::shared_ptr<ApplicationRegistry> shared();
    // Replaces the process's registry (tests, and services told to reload); null reloads
    // from the default directories on next use.
    static void setShared(std::shared_ptr<ApplicationRegistry> registry);
    static std::vector<std::filesystem::path> defaultDirectories();
    static std::filesystem::path defaultElectionsFile();

    // The record of a bundle identifier; placeholders only when allowed.
    std::optional<BundleRecord> recordForBundleIdentifier(std::string_view bundleIdentifier,
                                                          bool allowPlaceholder = false) const;
    // The record whose executable is `executable` (compared after resolving links).
    std::optional<BundleRecord> recordForExecutable(const std::filesystem::path& executable) const;
    // The shared registry's record of the program this process runs, when it has one.
    static std::optional<BundleRecord> recordOfRunningProgram();
    // The same record in place, without copying it (null when there is none): it lives as long
    // as the registry.
    const BundleRecord* recordInPlaceForExecutable(const std::filesystem::path& executable) const;
    // The application read from the manifest at `bundleURL` (a location the workspace answers
    // for an application), or nothing when no application was read from there.
    std::optional<BundleRecord> applicationAtBundleURL(const std::filesystem::path& bundleURL) const;
    // The application containing an extension record.
    std::optional<BundleRecord> containingApplication(const BundleRecord& extension) const;
    // Every application that is not a placeholder, in the order their manifests were read.
    std::vector<BundleRecord> applications() const;
    // The record whose application identifier ("<team>.<bundle id>") is `applicationIdentifier`;
    // placeholders only when allowed.
    std::optional<BundleRecord> recordForApplicationIdentifier(std::string_view applicationIdentifier,
                                                               bool allowPlaceholder = false) const;
    // The bundle record of an application identifier as the shared registry answers it; an
    // identifier it does not know fails with kApplicationRegistryErrorDomain code notFound,
    // naming the identifier.
    static Result<BundleRecord> bundleRecordForApplicationIdentifier(std::string_view applicationIdentifier,
                                                                     bool allowPlaceholder = false);
    // Every extension serving `extensionPoint`, in the order their manifests were read.
    std::vector<BundleRecord> extensionsForPoint(std::string_view extensionPoint) const;
    // The same records in place, without copying them: they live as long as the registry (a
    // loaded registry's records never change).
    std::vector<const BundleRecord*> extensionRecordsForPoint(std::string_view extensionPoint) const;

    // The user's election of an extension: 0 never asked, 1 elected to use, 2 elected to
    // ignore; bits 8 to 15 carry flags of the election and are not part of the choice.
    std::int64_t extensionElection(std::string_view bundleIdentifier) const;
    Status setExtensionElection(std::string_view bundleIdentifier, std::int64_t election);
    // The election, without its flag bits, is 1.
    bool isExtensionElected(std::string_view bundleIdentifier) const;
    // Elects the extension to use (1) or to ignore (2).
    Status setExtensionElected(std::string_view bundleIdentifier, bool elected);

private:
    void readManifest(const std::filesystem::path& file);
    void loadElections();

    std::vector<BundleRecord> records_;
    // Bundle identifiers claimed more than once while reading (dropped once all are read).
    std::set<std::string, std::less<>> contested_;
    std::filesystem::path electionsFile_;
    mutable std::mutex mutex_;
    // Guarded by mutex_: the elections and the file state they were read from.
    mutable std::map<std::string, std::int64_t, std::less<>> elections_;
    mutable std::optional<std::pair<std::int64_t, std::uintmax_t>> electionsStamp_;
    void reloadElectionsIfChanged() const;
};

}  // namespace outside::desktop
