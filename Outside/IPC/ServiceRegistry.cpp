/*
 * Turns a service name into the socket path it is reached at and into the program that starts it.
 * Both ways refuse an invalid name before it becomes part of a file name. Socket paths go through
 * a directory that is created and checked on every call, while lookups walk the registry
 * directories in order and stop at the first file that opens. Nothing is cached, so a changed
 * environment or registry file shows on the next call.
 */
#include "Outside/IPC/ServiceRegistry.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Outside/IPC/IPCError.h"

namespace outside::ipc::ServiceRegistry {

namespace {

constexpr std::size_t kMaxRegistryFile = 64 * 1024;

// The error of the creation is not looked at: if no directory came of it, lstat fails and reports
// why. Because lstat does not follow a link at `dir` itself, a symbolic link there is refused even
// when it leads to a directory of the same user.
Status ensurePrivateDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return makeSystemError("stat " + dir.string(), errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return makeError(ErrorCode::ServiceUnavailable, "Socket directory " + dir.string() + " is not ours");
    if (st.st_mode & 077) ::chmod(dir.c_str(), 0700);
    return {};
}

std::filesystem::path libraryDirectory() {
    Dl_info info{};
    // dladdr names the binary that holds this function's code, so the result follows wherever that
    // binary is installed.
    if (::dladdr(reinterpret_cast<void*>(&registryDirectories), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    return std::filesystem::weakly_canonical(info.dli_fname, ec).parent_path();
}

}  // namespace

bool isValidName(std::string_view name) {
    // The two dot names pass the character test below but would mean the directory itself or its
    // parent.
    if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<std::filesystem::path> socketDirectory() {
    std::filesystem::path dir;
    if (const char* o = std::getenv("LUMORA_IPC_DIR"); o && *o) {
        dir = o;
    } else if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
        dir = std::filesystem::path(r) / "lumora";
    } else {
        dir = "/tmp/lumora-" + std::to_string(::getuid());
    }
    if (auto s = ensurePrivateDirectory(dir); !s) return s.error();
    return dir;
}

Result<std::filesystem::path> socketPath(std::string_view name) {
    if (!isValidName(name)) return makeError(ErrorCode::ServiceUnavailable, "Invalid service name");
    auto dir = socketDirectory();
    if (!dir) return dir.error();
    return *dir / std::string(name);
}

std::vector<std::filesystem::path> registryDirectories() {
    std::vector<std::filesystem::path> dirs;
    if (const char* env = std::getenv("LUMORA_IPC_REGISTRY"); env && *env) {
        std::string_view rest(env);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            // Without a colon the whole rest is taken. "/a::/b" gives "/a", an empty part that is
            // skipped, and "/b".
            auto part = rest.substr(0, colon);
            if (!part.empty()) dirs.emplace_back(std::string(part));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (auto lib = libraryDirectory(); !lib.empty()) dirs.push_back((lib / ".." / "share" / "lumora" / "services").lexically_normal());
    return dirs;
}

Result<ServiceEntry> lookup(std::string_view name) {
    if (!isValidName(name)) return makeError(ErrorCode::ServiceUnavailable, "Invalid service name");
    for (const auto& dir : registryDirectories()) {
        auto file = dir / (std::string(name) + ".json");
        std::ifstream in(file, std::fstream::binary);
        if (!in) continue;
        // Room for one byte more than the limit: a file of 65537 bytes or more fills it and is
        // refused below, not cut short and accepted.
        std::string text(kMaxRegistryFile + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        auto json = nlohmann::json::parse(text, nullptr, false);
        // A malformed file ends the search with an error; later directories are not tried in its
        // place.
        if (text.size() > kMaxRegistryFile || json.is_discarded() || !json.is_object() || !json.contains("program") ||
            !json["program"].is_string())
            return makeError(ErrorCode::ServiceUnavailable, "Malformed service registration " + file.string());
        ServiceEntry entry;
        entry.name = std::string(name);
        std::filesystem::path program = json["program"].get<std::string>();
        // In /opt/x/share/lumora/services, "../../../bin/P" becomes /opt/x/bin/P.
        entry.program = program.is_absolute() ? program : (dir / program).lexically_normal();
        if (json.contains("arguments") && json["arguments"].is_array())
            for (const auto& a : json["arguments"])
                if (a.is_string()) entry.arguments.push_back(a.get<std::string>());
        return entry;
    }
    return makeError(ErrorCode::ServiceUnavailable, "No service registered under the name " + std::string(name));
}

}  // namespace outside::ipc::ServiceRegistry
