#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyViewModel.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using DeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo;

KRTSavedAccount::Fields recoveryKeyFields(std::optional<std::string> serial, std::optional<DeviceInfo> device) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "key-1";
    f.customTitle = "Work computer";
    f.password = "ABCD-EFGH-IJKL";
    f.isDiskwardRecoveryKey = true;
    f.recoveryKeySerialNumber = std::move(serial);
    f.diskwardRecoveryKeyDeviceInfo = std::move(device);
    return f;
}

// The running computer, whose firmware tells `serial` (nothing: it cannot be read).
struct RunningComputer {
    explicit RunningComputer(std::optional<std::string> serial) {
        if (serial) std::ofstream(dir.path() / "serial") << *serial << "\n";
        device.emplace(dir.path() / "identifier", dir.path() / "serial");
    }
    outside::testing::TemporaryDirectory dir;
    std::optional<KRTDevice> device;
};

}  // namespace

TEST(VXDiskwardRecoveryKeyViewModel, OnlyASavedKeyWithItsComputersSerialNumberAndDeviceInformationGivesAModel) {
    const DeviceInfo full{"Halvobook Pro", "K3 Max", "Halvobook18,1"};
    using Model = VXDiskwardRecoveryKeyViewModel;
    auto saved = [](KRTSavedAccount::Fields f) { return VXAccount(KRTSavedAccount::make(std::move(f))); };
    auto login = [] {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "login";
        f.user = "ann";
        f.password = "Pw-1";
        return f;
    };
    auto passkey = [&] {
        auto f = login();
        f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{{1, 2}};
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"example.com"};
        return f;
    };
    auto demonstration = [] {
        VXAccount::MockData data;
        data.password = "ABCD-EFGH-IJKL";
        data.customTitle = "Work computer";
        return VXAccount(std::move(data));
    };
    const struct Case {
        const char* name;
        VXAccount account;
        std::optional<std::string> computerSerial;
        std::optional<Model> expected;
    } cases[] = {
        {"an ordinary password", saved(login()), "C02XYZ", std::nullopt},
        {"a passkey", saved(passkey()), "C02XYZ", std::nullopt},
        {"a key without device information", saved(recoveryKeyFields("C02XYZ", std::nullopt)), "C02XYZ", std::nullopt},
        {"a key without a serial number", saved(recoveryKeyFields(std::nullopt, full)), "C02XYZ", std::nullopt},
        {"demonstration data", demonstration(), "C02XYZ", std::nullopt},
        {"the running computer's key", saved(recoveryKeyFields("C02XYZ", full)), "C02XYZ",
         Model{"C02XYZ", "Halvobook Pro", "K3 Max", "Halvobook18,1", true}},
        {"another computer's key", saved(recoveryKeyFields("C02ABC", full)), "C02XYZ",
         Model{"C02ABC", "Halvobook Pro", "K3 Max", "Halvobook18,1", false}},
        {"a key without a variant", saved(recoveryKeyFields("C02ABC", DeviceInfo{"Halvobook Air", std::nullopt, "Halvobook15,2"})), "C02XYZ",
         Model{"C02ABC", "Halvobook Air", std::nullopt, "Halvobook15,2", false}},
        {"device information without model or type", saved(recoveryKeyFields("C02ABC", DeviceInfo{})), "C02XYZ",
         Model{"C02ABC", "", std::nullopt, "", false}},
        {"a serial number differing in case only", saved(recoveryKeyFields("c02xyz", full)), "C02XYZ",
         Model{"c02xyz", "Halvobook Pro", "K3 Max", "Halvobook18,1", false}},
        // A computer that cannot read its own serial number claims no key, not even one saved
        // with an empty one.
        {"an empty serial number where the computer's is unknown", saved(recoveryKeyFields("", full)), std::nullopt,
         Model{"", "Halvobook Pro", "K3 Max", "Halvobook18,1", false}},
        {"a key where the computer's serial number is unknown", saved(recoveryKeyFields("C02XYZ", full)), std::nullopt,
         Model{"C02XYZ", "Halvobook Pro", "K3 Max", "Halvobook18,1", false}},
    };
    for (const auto& c : cases) {
        RunningComputer computer(c.computerSerial);
        EXPECT_EQ(Model::make(c.account, *computer.device), c.expected) << c.name;
    }
}

TEST(VXDiskwardRecoveryKeyViewModel, TheComputersSerialNumberIsReadWithoutItsSurroundingBlanks) {
    RunningComputer computer(std::string("  C02XYZ \t"));
    EXPECT_EQ(computer.device->serialNumber(), "C02XYZ");
    RunningComputer blank(std::string("   "));
    EXPECT_EQ(blank.device->serialNumber(), std::nullopt) << "a blank serial number is none";
}
