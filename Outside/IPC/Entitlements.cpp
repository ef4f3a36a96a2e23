/*
 * Turns the JSON manifest beside an executable into a set of named values and decides whether a
 * given process may use it. For a process, the answer comes from the identity helper when there is
 * one; otherwise the running file is matched to its path, the hardening rule is applied, and the
 * manifest is loaded by path. Loading checks ownership before it reads and parses. Lookups
 * afterwards only read the finished set, with one shared rule for what counts as true.
 */
#include "Outside/IPC/Entitlements.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/PeerIdentityHelper.h"

namespace outside::ipc {

namespace {

constexpr std::size_t kMaxManifestBytes = 64 * 1024;

Value fromJson(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
        case nlohmann::json::value_t::number_integer: return Value(j.get<std::int64_t>());
        // The parser types 5 as unsigned and -5 as integer, so both cases are needed, and values
        // above the signed 64-bit range keep their magnitude.
        case nlohmann::json::value_t::number_unsigned: return Value(j.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return Value(j.get<double>());
        case nlohmann::json::value_t::string: return Value(j.get<std::string>());
        case nlohmann::json::value_t::array: {
            Value::Array a;
            for (const auto& e : j) a.push_back(fromJson(e));
            return Value(std::move(a));
        }
        case nlohmann::json::value_t::object: {
            Value::Dictionary d;
            // Names are unique by now, since the parser keeps one value per name, so emplace drops
            // nothing.
            for (auto it = j.begin(); it != j.end(); ++it) d.emplace(it.key(), fromJson(it.value()));
            return Value(std::move(d));
        }
        // A JSON null ends here and becomes an empty Value: the name is present but does not count
        // as true.
        default: return Value();
    }
}

Error refused(const std::string& why) { return makeError(ErrorCode::NotEntitled, "Entitlement manifest refused: " + why); }

// An entitled program's manifest counts for a process that runs its own code only: see
// EntitlementPolicy::requireHardenedPeers.
Status checkHardened(const AuditToken& token, const std::filesystem::path& exe, const EntitlementPolicy& policy) {
    if (!policy.requireHardenedPeers || policy.isInDevelopmentTree(exe)) return {};
    std::error_code ec;
    // Without a manifest there is nothing to withhold, so an ordinary program goes on to an empty
    // set instead of an error.
    if (!std::filesystem::exists(Entitlements::manifestPath(exe), ec)) return {};
    const std::string who = "process " + std::to_string(token.pid);
    if (policy.identityGroup) {
        // When an identity group is set it alone decides; declaredProgram is not consulted.
        if (token.gid != *policy.identityGroup) return refused(who + " does not run with the identity group");
        return {};
    }
    if (!token.declaredProgram && ::geteuid() != 0)
        return refused(who + " runs an entitled program that has not made itself not dumpable");
    return {};
}

}  // namespace

std::filesystem::path Entitlements::manifestPath(const std::filesystem::path& executable) {
    // Appends to the whole name instead of replacing an extension: tool.bin gives
    // tool.bin.entitlements.json, so tool.bin and tool.sh never share a manifest.
    return executable.string() + ".entitlements.json";
}

Result<Entitlements> Entitlements::forProcess(const AuditToken& token, const EntitlementPolicy& policy) {
    // A sandboxed service cannot read a caller's program or manifest: its identity helper
    // does, under the policy the service had when the helper was forked.
    if (auto helper = PeerIdentityHelper::current()) {
        auto identity = helper->identify(token);
        if (!identity) return identity.error();
        if (token.checkedExecutable && *token.checkedExecutable != identity->executableIdentity)
            return refused("process " + std::to_string(token.pid) + " runs another program than when it connected");
        return identity->entitlements;
    }
    auto exe = token.executablePath();
    if (!exe) return exe.error();
    auto running = token.executableIdentity();
    if (!running) return running.error();
    // Entitlements belong to the program the connection was made from: one that has since
    // become another program (exec) gets those of neither.
    if (token.checkedExecutable && *token.checkedExecutable != *running)
        return refused("process " + std::to_string(token.pid) + " runs another program than when it connected");
    // The path must still name the very file the process runs; a replaced or deleted
    // executable (" (deleted)" in /proc) tells us nothing about the manifest beside it.
    struct stat st {};
    if (::stat(exe->c_str(), &st) != 0 || st.st_dev != running->first || st.st_ino != running->second)
        return refused("the executable " + exe->string() + " was replaced since the process started");
    // Must follow the file comparison above: only then does the path, and so the manifest beside
    // it, speak for this process.
    if (auto hardened = checkHardened(token, *exe, policy); !hardened) return hardened.error();
    return forExecutable(*exe, policy);
}

Result<Entitlements> Entitlements::forExecutable(const std::filesystem::path& executable, const EntitlementPolicy& policy) {
    auto manifest = manifestPath(executable);
    std::error_code ec;
    if (!std::filesystem::exists(manifest, ec)) return Entitlements();
    if (!policy.isInDevelopmentTree(executable)) {
        if (auto s = policy.checkTrusted(executable); !s) return refused(s.error().localizedDescription());
        if (auto s = policy.checkTrusted(manifest); !s) return refused(s.error().localizedDescription());
    }
    std::ifstream in(manifest, std::fstream::binary);
    if (!in) return refused("cannot read " + manifest.string());
    // One byte over the limit tells a full file from an oversized one: 65536 bytes pass, while a
    // longer file fills all 65537 and is refused without being read whole.
    std::string text(kMaxManifestBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxManifestBytes) return refused(manifest.string() + " is too large");
    // With exceptions off, bad syntax, including an empty file, yields a discarded value, which
    // the next line refuses.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return refused(manifest.string() + " is not a JSON object");
    Value v = fromJson(json);
    // The dereference relies on the is_object check above, which makes fromJson return a
    // dictionary.
    return Entitlements(std::move(*v.asDictionary()));
}

// The pointer refers into this object's own map, so it must not outlive the Entitlements.
const Value* Entitlements::value(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
}

bool Entitlements::boolValue(std::string_view name) const { return isTrueEntitlementValue(value(name)); }

bool isTrueEntitlementValue(const Value* value) {
    if (!value) return false;
    if (auto b = value->asBool()) return *b;
    // 1 and 0.5 hold the entitlement, 0 does not; a number with no double form falls back to 0.0
    // and is denied.
    if (value->isNumber()) return value->asDouble().value_or(0.0) != 0.0;
    return false;
}

}  // namespace outside::ipc
