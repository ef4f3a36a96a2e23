// Which entitlement manifests count.
//
// A program's entitlements live in a manifest shipped beside its executable:
// `<executable>.entitlements.json`, a JSON object mapping entitlement names to values
// (usually `true`). A manifest counts only when neither it nor the executable could have been
// written by anyone but a trusted owner: both files, and every directory from them up to the
// root, must be owned by a trusted owner (root, or the user who installed the system when that
// is not the calling user) and not be writable by group or others. A directory above them
// that others may write counts only when it is root's and sticky (like /tmp), since nobody but
// the owner of an entry there can rename or remove it. So a copy of a program with a forged
// manifest in a place others can write gets nothing, and the rule still bites when everything
// runs as root.
//
// In a development build (CMake option LUMORA_IPC_DEVELOPMENT_ENTITLEMENTS, on for the dev
// and ci presets) manifests of executables inside the build tree count as they are, but only
// to the copy of this library that runs from that build tree: an installed copy of a
// development build trusts what a release build trusts.
//
// The identity group (CMake setting LUMORA_IPC_IDENTITY_GROUP, "lumora" unless set; the group
// must exist when the system is installed) is the group that installed entitled programs are
// set-group-ID to. A process that runs with it as its effective group is one of them (see
// AuditToken::acceptDeclaredProgram), which a service of the user can tell without root.
//
// A plain value; `current()`/`setCurrent()` are thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::ipc {

struct EntitlementPolicy {
    std::set<uid_t> trustedOwners = {0};
    // Directories whose executables' manifests count without the ownership checks.
    std::vector<std::filesystem::path> developmentRoots;
    // The identity group's id, when this system has one.
    std::optional<gid_t> identityGroup;
    // Whether a program's manifest outside the development tree counts only for a process that
    // has hardened itself: one that holds the identity group when the system has one, else (for
    // a checker that is not root, the only one that can tell) one that is not dumpable. A
    // process that is still dumpable while it runs an entitled program has not reached that
    // program's main() yet, so code loaded before it (a preloaded library's constructor) may
    // be speaking. On in release builds, where entitled programs refuse the loader's variables.
    bool requireHardenedPeers = kRequireHardenedPeersByDefault;
#ifdef NDEBUG
    static constexpr bool kRequireHardenedPeersByDefault = true;
#else
    static constexpr bool kRequireHardenedPeersByDefault = false;
#endif

    // Root plus the owner of this library's installation; the build tree in a development build.
    static EntitlementPolicy systemDefault();
    // systemDefault() for this library when its code was loaded from `loadedFrom` (the shared
    // library, or the program it is linked into).
    static EntitlementPolicy systemDefaultFor(const std::filesystem::path& loadedFrom);
    // The policy connections of this process use (systemDefault() unless replaced).
    static EntitlementPolicy current();
    static void setCurrent(EntitlementPolicy policy);

    // Checks `path` and each directory above it against the ownership rule.
    Status checkTrusted(const std::filesystem::path& path) const;
    bool isInDevelopmentTree(const std::filesystem::path& path) const;
};

}  // namespace outside::ipc
