/*
 * Builds accounts from saved fields and a device from files in a temporary directory, then
 * compares the model the factory returns with an expected one. A model needs a saved recovery key
 * that has both a serial number and device information. Its last value tells whether that serial
 * number is exactly the device's own. Because the device reads its number from a file, the results
 * do not depend on the computer that runs the tests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyViewModel.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using DeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo;

// Only the two values the cases vary are parameters; passing nullopt leaves that field unset while
// the account is still marked as a recovery key.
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
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the device is given its path. Without a serial number no file is
        // written at all.
        if (serial) std::ofstream(dir.path() / "serial") << *serial << "\n";
        device.emplace(dir.path() / "identifier", dir.path() / "serial");
    }
    // Declared before the device, so the directory is made first and removed last.
    outside::testing::TemporaryDirectory dir;
    // Optional because it can be made only in the constructor's body, once the file is there.
    std::optional<KRTDevice> device;
};

}  // namespace

TEST(VXDiskwardRecoveryKeyViewModel, OnlyASavedKeyWithItsComputersSerialNumberAndDeviceInformationGivesAModel) {
    const DeviceInfo full{"Halvobook 14", "Q7", "halvobook-14"};
    using Model = VXDiskwardRecoveryKeyViewModel;
    auto saved = [](KRTSavedAccount::Fields f) { return VXAccount(KRTSavedAccount::make(std::move(f))); };
    auto login = [] {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "login";
        f.user = "ann";
        f.password = "Pw-1";
        return f;
    };
    // Starts from the login's fields and adds the credential, so it is a saved account without the
    // recovery key mark.
    auto passkey = [&] {
        auto f = login();
        f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2});
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"example.com"};
        return f;
    };
    // Made from mock data, not from a saved account: it has the title and password of a recovery
    // key, yet must give no model.
    auto demonstration = [] {
        VXAccount::MockData data;
        data.password = "ABCD-EFGH-IJKL";
        data.customTitle = "Work computer";
        return VXAccount(std::move(data));
    };
    // Whole models are compared. A missing variant stays nullopt, whereas a missing model name or
    // type becomes an empty string. The last value needs an exact match: "SN-4711" against
    // "SN-4711" is true, "sn-4711" against it is false.
    const struct Case {
        const char* name;
        VXAccount account;
        std::optional<std::string> computerSerial;
        std::optional<Model> expected;
    } cases[] = {
        {"an ordinary password", saved(login()), "SN-4711", std::nullopt},
        {"a passkey", saved(passkey()), "SN-4711", std::nullopt},
        {"a key without device information", saved(recoveryKeyFields("SN-4711", std::nullopt)), "SN-4711", std::nullopt},
        {"a key without a serial number", saved(recoveryKeyFields(std::nullopt, full)), "SN-4711", std::nullopt},
        {"demonstration data", demonstration(), "SN-4711", std::nullopt},
        {"the running computer's key", saved(recoveryKeyFields("SN-4711", full)), "SN-4711",
         Model{"SN-4711", "Halvobook 14", "Q7", "halvobook-14", true}},
        {"another computer's key", saved(recoveryKeyFields("SN-0815", full)), "SN-4711",
         Model{"SN-0815", "Halvobook 14", "Q7", "halvobook-14", false}},
        {"a key without a variant", saved(recoveryKeyFields("SN-0815", DeviceInfo{"Halvobook 13", std::nullopt, "halvobook-13"})), "SN-4711",
         Model{"SN-0815", "Halvobook 13", std::nullopt, "halvobook-13", false}},
        {"device information without model or type", saved(recoveryKeyFields("SN-0815", DeviceInfo{})), "SN-4711",
         Model{"SN-0815", "", std::nullopt, "", false}},
        {"a serial number differing in case only", saved(recoveryKeyFields("sn-4711", full)), "SN-4711",
         Model{"sn-4711", "Halvobook 14", "Q7", "halvobook-14", false}},
        // A computer that cannot read its own serial number claims no key, not even one saved
        // with an empty one.
        {"an empty serial number where the computer's is unknown", saved(recoveryKeyFields("", full)), std::nullopt,
         Model{"", "Halvobook 14", "Q7", "halvobook-14", false}},
        {"a key where the computer's serial number is unknown", saved(recoveryKeyFields("SN-4711", full)), std::nullopt,
         Model{"SN-4711", "Halvobook 14", "Q7", "halvobook-14", false}},
    };
    for (const auto& c : cases) {
        // Each case gets its own directory, so a case without a serial number cannot find the file
        // of an earlier one.
        RunningComputer computer(c.computerSerial);
        EXPECT_EQ(Model::make(c.account, *computer.device), c.expected) << c.name;
    }
}

TEST(VXDiskwardRecoveryKeyViewModel, TheComputersSerialNumberIsReadWithoutItsSurroundingBlanks) {
    // The helper adds a line break, so the file holds blanks, the number, a blank, a tab and the
    // break; only the number may remain.
    RunningComputer computer(std::string("  SN-4711 \t"));
    EXPECT_EQ(computer.device->serialNumber(), "SN-4711");
    RunningComputer blank(std::string("   "));
    EXPECT_EQ(blank.device->serialNumber(), std::nullopt) << "a blank serial number is none";
}
