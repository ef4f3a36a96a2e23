#include "Outside/Desktop/Extension.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"

namespace outside::desktop {

Extension::Extension(BundleRecord record, std::optional<BundleRecord> containingApp, std::weak_ptr<ExtensionRegistry> registry)
    : record_(std::move(record)), containingApp_(std::move(containingApp)), registry_(std::move(registry)) {}

std::optional<Value> Extension::infoValue(std::string_view key) const {
    if (key == kBundleDisplayNameKey) return Value(record_.localizedName);
    if (key == "CFBundleIdentifier") return Value(record_.bundleIdentifier);
    return std::nullopt;
}

std::filesystem::path Extension::containingAppURL() const {
    return containingApp_ ? containingApp_->bundleURL : std::filesystem::path{};
}

std::string Extension::containingAppLocalizedName() const {
    return containingApp_ ? containingApp_->localizedName : std::string{};
}

std::int64_t Extension::userElection() const {
    auto registry = registry_.lock();
    return registry ? registry->applications()->extensionElection(record_.bundleIdentifier) : 0;
}

Status Extension::setUserElection(std::int64_t election) {
    auto registry = registry_.lock();
    if (!registry) return Error::withDescription("com.zantic.outside.Desktop", 1, "The extension registry is gone");
    return registry->setUserElection(*this, election);
}

}  // namespace outside::desktop
