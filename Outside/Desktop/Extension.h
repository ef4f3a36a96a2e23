// One installed application extension as the extension registry hands it out: its identifier,
// its declared attributes, its information dictionary and its plug-in record (where it and
// its containing app live, its entitlements and the user's election of it).
//
// The registry hands out one object per extension for its whole life, so objects may be
// compared by address. Everything but the election is immutable; the election is read from
// and written to the application registry (thread-safe).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/BundleRecord.h"

namespace outside::desktop {

class ExtensionRegistry;

class Extension {
public:
    // Information-dictionary key of the name the extension shows.
    static constexpr std::string_view kBundleDisplayNameKey = "CFBundleDisplayName";

    Extension(BundleRecord record, std::optional<BundleRecord> containingApp, std::weak_ptr<ExtensionRegistry> registry);

    const std::string& identifier() const { return record_.bundleIdentifier; }
    const Value::Dictionary& attributes() const { return record_.attributes; }
    // A value of the information dictionary: the display name and the bundle identifier.
    std::optional<Value> infoValue(std::string_view key) const;
    const std::string& localizedName() const { return record_.localizedName; }
    const BundleRecord& record() const { return record_; }

    // The plug-in record.
    const std::filesystem::path& bundleURL() const { return record_.bundleURL; }
    // The manifest of the containing app (empty when the app is unknown).
    std::filesystem::path containingAppURL() const;
    std::string containingAppLocalizedName() const;
    const std::optional<BundleRecord>& containingApp() const { return containingApp_; }
    const Value::Dictionary& entitlements() const { return record_.entitlements; }
    // 1 elected to use, 2 elected to ignore, 0 never asked; bits 8 to 15 are flags.
    std::int64_t userElection() const;
    // Writes the election and lets the registry's matching sessions see the change.
    Status setUserElection(std::int64_t election);

private:
    BundleRecord record_;
    std::optional<BundleRecord> containingApp_;
    std::weak_ptr<ExtensionRegistry> registry_;
};

using ExtensionPtr = std::shared_ptr<Extension>;

}  // namespace outside::desktop
