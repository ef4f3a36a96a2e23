#include "Outside/IPC/EntitlementPolicy.h"

#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "Outside/IPC/IPCError.h"

namespace outside::ipc {

namespace {

std::mutex gMutex;
std::optional<EntitlementPolicy> gCurrent;

// The folder `file` lies in, with every link resolved; empty when it cannot be told.
std::filesystem::path folderOf(const std::filesystem::path& file) {
    if (file.empty()) return {};
    std::error_code ec;
    auto folder = std::filesystem::weakly_canonical(file, ec).parent_path();
    return ec ? std::filesystem::path() : folder;
}

std::optional<uid_t> ownerOf(const std::filesystem::path& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0) return {};
    return st.st_uid;
}

#ifdef LUMORA_IPC_DEVELOPMENT_ROOT
// Whether `folder` is where the build put this library or its programs: only that copy is
// the development build. A copy installed elsewhere is an installation like any other, and
// its manifests (and the build tree's) count by the ownership rule alone.
bool isBuildTreeFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    for (const char* built : {LUMORA_IPC_DEVELOPMENT_ROOT, LUMORA_IPC_DEVELOPMENT_LIBRARIES}) {
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(built, ec);
        if (!ec && canonical == folder) return true;
    }
    return false;
}
#endif

}  // namespace

EntitlementPolicy EntitlementPolicy::systemDefault() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&EntitlementPolicy::systemDefault), &info) == 0 || !info.dli_fname)
        return systemDefaultFor({});
    return systemDefaultFor(info.dli_fname);
}

EntitlementPolicy EntitlementPolicy::systemDefaultFor(const std::filesystem::path& loadedFrom) {
    EntitlementPolicy policy;
    const auto folder = folderOf(loadedFrom);
    // The installing user counts only when it is not the caller: a user who installed the
    // system into a place of their own can also rewrite its manifests.
    if (auto owner = ownerOf(folder); owner && *owner != ::getuid()) policy.trustedOwners.insert(*owner);
#ifdef LUMORA_IPC_DEVELOPMENT_ROOT
    if (isBuildTreeFolder(folder)) policy.developmentRoots.emplace_back(LUMORA_IPC_DEVELOPMENT_ROOT);
#endif
#ifdef LUMORA_IPC_IDENTITY_GROUP
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16 * 1024);
    if (::getgrnam_r(LUMORA_IPC_IDENTITY_GROUP, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        policy.identityGroup = found->gr_gid;
#endif
    return policy;
}

EntitlementPolicy EntitlementPolicy::current() {
    std::lock_guard lock(gMutex);
    if (!gCurrent) gCurrent = systemDefault();
    return *gCurrent;
}

void EntitlementPolicy::setCurrent(EntitlementPolicy policy) {
    std::lock_guard lock(gMutex);
    gCurrent = std::move(policy);
}

Status EntitlementPolicy::checkTrusted(const std::filesystem::path& path) const {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return makeError(ErrorCode::NotEntitled, "Cannot resolve " + path.string());
    bool first = true;
    while (true) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return makeSystemError("lstat " + p.string(), errno);
        if (S_ISLNK(st.st_mode))
            return makeError(ErrorCode::NotEntitled, p.string() + " is a symbolic link");
        if (first && !S_ISREG(st.st_mode)) return makeError(ErrorCode::NotEntitled, p.string() + " is not a regular file");
        if (!first && !S_ISDIR(st.st_mode)) return makeError(ErrorCode::NotEntitled, p.string() + " is not a directory");
        if (!trustedOwners.contains(st.st_uid))
            return makeError(ErrorCode::NotEntitled, p.string() + " is not owned by a trusted owner");
        // A directory above that others may write is still safe when it is root's and sticky
        // (like /tmp): others can add entries there but cannot rename or remove ours.
        const bool rootsSticky = !first && st.st_uid == 0 && (st.st_mode & S_ISVTX);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !rootsSticky)
            return makeError(ErrorCode::NotEntitled, p.string() + " is writable by group or others");
        if (p == p.root_path() || !p.has_relative_path()) break;
        p = p.parent_path();
        first = false;
    }
    return {};
}

bool EntitlementPolicy::isInDevelopmentTree(const std::filesystem::path& path) const {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    for (const auto& root : developmentRoots) {
        auto r = std::filesystem::weakly_canonical(root, ec);
        if (ec) continue;
        auto rel = canonical.lexically_relative(r);
        if (!rel.empty() && *rel.begin() != "..") return true;
    }
    return false;
}

}  // namespace outside::ipc
