// Reading a member of the dependency store: a key path names the member, and
// VXDependency<T>::get() reads it anew at every call, through the proxy bound on this thread
// (its override for exactly this key path, when it holds one of type T) and else from the
// shared store, which is made at that moment if it does not exist yet.
//
//   VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
//   accountStore.get()->reloadAccounts();
//
// Queue contract: read on the main queue, like the members.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"

template <typename T>
struct VXDependencyKeyPath {
    std::string_view name;
    T (*read)(VXDependencyStore&);
};

namespace VXDependencyKeyPaths {
inline constexpr VXDependencyKeyPath<std::shared_ptr<_HZPasswordManagerIconController>> accountIconController{
    "accountIconController", [](VXDependencyStore& s) { return s.accountIconController(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXSignInWithZanticIconController>> signInWithZanticIconController{
    "signInWithZanticIconController", [](VXDependencyStore& s) { return s.signInWithZanticIconController(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXItemStoreManager>> itemStoreManager{
    "itemStoreManager", [](VXDependencyStore& s) { return s.itemStoreManager(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXAccountStore>> accountStore{
    "accountStore", [](VXDependencyStore& s) { return s.accountStore(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXWiFiNetworksStore>> wifiStore{
    "wifiStore", [](VXDependencyStore& s) { return s.wifiStore(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<KRTAutoFillQuirksManager>> autoFillQuirksManager{
    "autoFillQuirksManager", [](VXDependencyStore& s) { return s.autoFillQuirksManager(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXGeneratedVorerodiDtore>> generatedVorerodiDtore{
    "generatedVorerodiDtore", [](VXDependencyStore& s) { return s.generatedVorerodiDtore(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXGroupMemberImageCache>> groupMemberImageCache{
    "groupMemberImageCache", [](VXDependencyStore& s) { return s.groupMemberImageCache(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXGroupsStore>> groupsStore{
    "groupsStore", [](VXDependencyStore& s) { return s.groupsStore(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXTipsStore>> tipsStore{
    "tipsStore", [](VXDependencyStore& s) { return s.tipsStore(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<outside::Defaults>> appDefaults{
    "appDefaults", [](VXDependencyStore& s) { return s.appDefaults(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXNotificationManager>> notificationManager{
    "notificationManager", [](VXDependencyStore& s) { return s.notificationManager(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXWareyardReviewController>> reviewController{
    "reviewController", [](VXDependencyStore& s) { return s.reviewController(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>> lockPolicyEnforcer{
    "lockPolicyEnforcer", [](VXDependencyStore& s) { return s.lockPolicyEnforcer(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXDebugSettingsManager>> debugSettingsManager{
    "debugSettingsManager", [](VXDependencyStore& s) { return s.debugSettingsManager(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXAutomaticPasswordChangeManaging>> automaticPasswordChangeManager{
    "automaticPasswordChangeManager", [](VXDependencyStore& s) { return s.automaticPasswordChangeManager(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXCredentialExporter>> credentialExporter{
    "credentialExporter", [](VXDependencyStore& s) { return s.credentialExporter(); }};
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXCredentialImporter>> credentialImporter{
    "credentialImporter", [](VXDependencyStore& s) { return s.credentialImporter(); }};
}  // namespace VXDependencyKeyPaths

// The store dependency reads fall back to: the shared store (made at that moment if it does
// not exist yet).
inline VXDependencyStore& currentDependencyStore() { return VXDependencyStore::shared(); }

template <typename T>
class VXDependency {
public:
    constexpr explicit VXDependency(const VXDependencyKeyPath<T>& keyPath) : keyPath_(keyPath) {}

    T get() const {
        return VXDependencyStoreProxy::current().lookUp(keyPath_, []() -> VXDependencyStore& { return currentDependencyStore(); });
    }

private:
    friend class VXDependencyStoreTestAccess;
    // The same read with another store as the fallback (a test that keeps its own).
    T getFrom(VXDependencyStore& fallback) const {
        return VXDependencyStoreProxy::current().lookUp(keyPath_, [&fallback]() -> VXDependencyStore& { return fallback; });
    }

    VXDependencyKeyPath<T> keyPath_;
};

// A member of a model that is read through the dependency store at every use, or, where the
// model's maker brought its own (a host or a test), always that one (also when it is empty).
template <typename T>
class VXDependencyOrGiven {
public:
    constexpr explicit VXDependencyOrGiven(const VXDependencyKeyPath<T>& keyPath) : dependency_(keyPath) {}
    VXDependencyOrGiven(const VXDependencyKeyPath<T>& keyPath, T given) : dependency_(keyPath), given_(std::move(given)) {}

    T get() const { return given_ ? *given_ : dependency_.get(); }

private:
    VXDependency<T> dependency_;
    std::optional<T> given_;
};
