// The browser's profile services that the sync engines tell about profiles added or removed on
// another device: whether the browser has profiles besides the default one, the per-profile
// preferences, and the per-profile data directories.
//
// Called on the main queue.
#pragma once

#include <filesystem>
#include <string>

// Answers whether the user made profiles besides the default one.
class KRTProfileProvider {
public:
    virtual ~KRTProfileProvider() = default;
    virtual bool hasMultipleProfiles() const = 0;
};

// The browser's per-profile preferences; the browser supplies its own.
class KRTProfilePreferenceManager {
public:
    virtual ~KRTProfilePreferenceManager() = default;
    // The profile's preferences go; `hasMultipleProfiles` says whether other profiles remain.
    virtual void didRemoveProfileWithIdentifier(const std::string& identifier, bool hasMultipleProfiles) = 0;
};

// The data directories of the browser's profiles: one per profile, named by the profile's
// identifier (a UUID) under one root. Other identifiers name no directory and are left alone.
class KRTProfileDataManager {
public:
    explicit KRTProfileDataManager(std::filesystem::path rootDirectory) : root_(std::move(rootDirectory)) {}
    virtual ~KRTProfileDataManager() = default;

    // Makes the profile's directory (owner only) when it is not there.
    virtual void ensureProfileDirectoriesExistForProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier);
    // Removes the profile's directory with everything in it (links removed, never followed).
    virtual void didRemoveProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier);

    // The directory of the profile; empty for an identifier that is not a UUID.
    std::filesystem::path directoryForProfileWithIdentifier(const std::string& profileIdentifier) const;

private:
    std::filesystem::path root_;
};
