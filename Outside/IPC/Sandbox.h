// Confines the calling process to the files its profile names, with Landlock and
// no-new-privileges. Irreversible, and inherited by every child. A program whose sandbox
// cannot be applied is expected to exit.
//
// Profile text (the form programs embed): one rule per line, "#" starts a comment,
//   read <path>        read files and list directories beneath <path> (and execute)
//   write <path>       everything beneath <path>
// with parameters written ${NAME} replaced from the caller's table (an unknown parameter is
// an error). The system's own libraries and configuration (/usr, /lib*, /etc, /proc, /dev,
// the program's directory and its ../lib) are readable unless the profile says "no-defaults".
//
// A sandbox extension is a read-only descriptor of one file, passed with a request, that lets
// a sandboxed receiver read a file its profile does not name.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::ipc {

struct SandboxProfile {
    std::vector<std::filesystem::path> readOnly;
    std::vector<std::filesystem::path> readWrite;
    bool systemDefaults = true;

    static Result<SandboxProfile> parse(std::string_view text, const std::map<std::string, std::string>& parameters);
};

namespace Sandbox {

// The Landlock ABI version of this kernel; 0 when Landlock is unavailable.
int landlockVersion();
Status apply(const SandboxProfile& profile);
// parse() then apply(). An empty profile is an error.
Status initialize(std::string_view profileText, const std::map<std::string, std::string>& parameters);
// Set in the environment of a confined process, so that the programs it runs (which inherit
// its sandbox) know they are confined too.
inline constexpr const char* kConfinedVariable = "LUMORA_IPC_CONFINED";
// Whether this process runs inside a sandbox: it applied one, or a confined process ran it.
bool isConfined();

}  // namespace Sandbox

namespace SandboxExtension {

// A read-only descriptor of `path`, to send with a request.
Result<Value> issueForReading(const std::filesystem::path& path);
// Reads the whole file behind a received extension (at most `maxBytes`).
Result<Data> readAll(const Value& extension, std::size_t maxBytes = 256u << 20);

}  // namespace SandboxExtension

}  // namespace outside::ipc
