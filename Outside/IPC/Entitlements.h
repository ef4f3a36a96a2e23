// The entitlements of a process, read from the manifest beside its executable under the
// EntitlementPolicy. A process without a manifest, or whose manifest does not count, has none.
//
// Immutable after loading; thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/EntitlementPolicy.h"

namespace outside::ipc {

class Entitlements {
public:
    Entitlements() = default;
    explicit Entitlements(Value::Dictionary values) : values_(std::move(values)) {}

    // The manifest path of an executable.
    static std::filesystem::path manifestPath(const std::filesystem::path& executable);
    // Loads the entitlements of the process pinned by `token`. A missing manifest is an empty
    // set; a manifest that does not count, or that fails to parse, is an error. In a process
    // with a PeerIdentityHelper the helper reads them, under the policy of its fork.
    static Result<Entitlements> forProcess(const AuditToken& token, const EntitlementPolicy& policy);
    // Loads the manifest of `executable`, which the caller has already tied to the process.
    static Result<Entitlements> forExecutable(const std::filesystem::path& executable, const EntitlementPolicy& policy);

    // The value of an entitlement, or null when absent.
    const Value* value(std::string_view name) const;
    // True only for a boolean true or a non-zero number: a string "true", 0, an array or an
    // absent value all count as not holding the entitlement.
    bool boolValue(std::string_view name) const;
    const Value::Dictionary& values() const { return values_; }

private:
    Value::Dictionary values_;
};

// The boolean rule of `Entitlements::boolValue` for any value.
bool isTrueEntitlementValue(const Value* value);

}  // namespace outside::ipc
