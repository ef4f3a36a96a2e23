// The Wi-Fi panes' test fixture: a test main queue and a Wi-Fi networks store installed as
// the dependency store's (through a mock environment's item store manager), with networks described by chained setters.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

// TestNetwork("Home").withPassword("pw").managed() ...
struct TestNetwork {
    VXWiFiNetwork value;
    explicit TestNetwork(std::string ssid, std::string id = {}) {
        value.id = VXWiFiNetwork::ID{id.empty() ? "id-" + ssid : std::move(id)};
        value.ssid = std::move(ssid);
        value.supportedSecurityTypes = 16;
        value.strongestSupportedSecurityType = 16;
    }
    TestNetwork withPassword(std::string v) const { auto c = *this; c.value.password = std::move(v); return c; }
    TestNetwork managed() const { auto c = *this; c.value.isManagedByProfile = true; c.value.password.reset(); return c; }
    TestNetwork hotspot() const { auto c = *this; c.value.isPersonalHotspot = true; return c; }
    TestNetwork hidden() const { auto c = *this; c.value.isHidden = true; return c; }
    TestNetwork security(std::uint64_t supported, std::uint64_t strongest) const {
        auto c = *this;
        c.value.supportedSecurityTypes = supported;
        c.value.strongestSupportedSecurityType = strongest;
        return c;
    }
    operator VXWiFiNetwork() const { return value; }  // NOLINT: a description reads as the value
};

struct WiFiTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    std::shared_ptr<VXWiFiNetworksStore> wifi;
    std::optional<VXDependencyStoreProxy::Scope> scope;

    WiFiTest() { load({}); }

    // Installs a store holding exactly these networks, as after loading.
    void load(std::vector<VXWiFiNetwork> networks) {
        scope.reset();
        wifi = VXWiFiNetworksStoreTestAccess::make(std::move(networks));
        scope.emplace(VXDependencyStoreProxy()
                          .overriding(VXDependencyKeyPaths::itemStoreManager, VXItemStoreManager::make(environment.accountStore(), wifi))
                          .overriding(VXDependencyKeyPaths::wifiStore, wifi));
        scheduler.runUntilIdle();
    }
};
