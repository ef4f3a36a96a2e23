#include "Plinthor/RecoveryKeys/XJDiskwardRecoveryKeyStore.h"

#include <gtest/gtest.h>
#include <unistd.h>


#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyError.h"
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyListenerProxy.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::Value;

namespace {

// The agent's service as the store meets it: canned answers.
class CannedService : public outside::ipc::ListenerDelegate {
public:
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        table->on("saveRecoveryKeyWithRequest:completion:", [this](outside::ipc::Invocation& i) {
            saved = KRTDiskwardRecoveryKeySaveRequest::decode(i.arguments.at(0));
            i.reply({Value(KRTDiskwardRecoveryKeyErrorMake(KRTDiskwardRecoveryKeyError::invalidEntitlement))});
        });
        table->on("recoveryKeyForVolumeID:serialNumber:completion:", [](outside::ipc::Invocation& i) {
            if (*i.arguments.at(0).asString() == "missing") return i.reply({Value(), Value()});
            KRTDiskwardRecoveryKey key;
            key.volumeID = *i.arguments.at(0).asString();
            key.serialNumber = *i.arguments.at(1).asString();
            key.recoveryKey = "KEY";
            key.isSharedInGroup = true;
            i.reply({key.encoded(), Value()});
        });
        table->on("recoveryKeysForSerialNumber:completion:", [](outside::ipc::Invocation& i) {
            KRTDiskwardRecoveryKey a, b;
            a.volumeID = "a";
            b.volumeID = "b";
            b.deviceModel = "Model 7";
            i.reply({Value(Value::Array{a.encoded(), b.encoded()}), Value()});
        });
        table->on("deleteRecoveryKeyForVolumeID:serialNumber:completion:", [](outside::ipc::Invocation& i) { i.reply({Value()}); });
        connection->setExportedInterface(KRTDiskwardRecoveryKeyListenerProtocol());
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
    std::optional<KRTDiskwardRecoveryKeySaveRequest> saved;
};

class RecoveryKeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        serviceName = "com.zantic.test.RecoveryKeyStore" + std::to_string(::getpid());
        listener = *outside::ipc::Listener::makeForService(serviceName);
        listener->setDelegate(service);
        listener->resume();
        store = std::make_unique<XJDiskwardRecoveryKeyStore>(serviceName);
    }
    void TearDown() override {
        store.reset();
        listener->invalidate();
        scheduler.runUntilRealtime([] { return false; }, 50ms);
    }
    template <typename T>
    T wait(std::optional<T>& slot) {
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return slot.has_value(); }, 20s));
        return std::move(*slot);
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory serviceDirectory{dir.path()};
    std::string serviceName;
    std::shared_ptr<CannedService> service = std::make_shared<CannedService>();
    outside::ipc::Listener::Ptr listener;
    std::unique_ptr<XJDiskwardRecoveryKeyStore> store;
};

TEST_F(RecoveryKeyStoreTest, KeysConvertAndErrorsPassThrough) {
    XJDiskwardRecoveryKeySaveRequest request("vol", "serial", "key", "Work laptop");
    EXPECT_EQ(request.displayName(), "Work laptop");
    std::optional<outside::Status> saved;
    store->saveRecoveryKeyWithRequest(request, [&](outside::Status s) { saved = s; });
    auto status = wait(saved);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().is(KRTDiskwardRecoveryKeyErrorDomain, 1));
    EXPECT_EQ(service->saved->volumeID, "vol");
    EXPECT_EQ(service->saved->displayName, "Work laptop");

    std::optional<outside::Result<std::optional<XJDiskwardRecoveryKey>>> one;
    store->recoveryKeyForVolumeID("vol", "serial", [&](auto r) { one = std::move(r); });
    auto key = wait(one);
    ASSERT_TRUE(key && *key);
    EXPECT_EQ((*key)->displayName(), "");
    EXPECT_FALSE((*key)->deviceModel());
    EXPECT_TRUE((*key)->isSharedInGroup());

    std::optional<outside::Result<std::optional<XJDiskwardRecoveryKey>>> none;
    store->recoveryKeyForVolumeID("missing", "serial", [&](auto r) { none = std::move(r); });
    auto missing = wait(none);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    std::optional<outside::Result<std::vector<XJDiskwardRecoveryKey>>> all;
    store->recoveryKeysForSerialNumber("serial", [&](auto r) { all = std::move(r); });
    auto keys = wait(all);
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[1].deviceModel(), "Model 7");

    std::optional<outside::Status> deleted;
    store->deleteRecoveryKeyForVolumeID("a", "serial", [&](outside::Status s) { deleted = s; });
    EXPECT_TRUE(wait(deleted));
}

}  // namespace
