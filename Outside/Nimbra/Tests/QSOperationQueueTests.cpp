// The operation queue: an operation added runs against the database set on it, on the queue's
// underlying dispatch queue when it has one; one without a database fails with BadDatabase.
#include <gtest/gtest.h>

#include <future>

#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"
#include "Outside/Nimbra/Client/QSOperationQueue.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::nimbra;

TEST(QSOperationQueueTest, RunsEachOperationAgainstItsDatabaseOnTheUnderlyingQueue) {
    outside::testing::TemporaryDirectory home;
    auto storage = openSQLiteStorage((home / "records.db").string());
    ASSERT_TRUE(storage);
    auto server = NimbraServer::make(*storage);
    // Subscriptions carry no assets: the container needs no asset cache.
    auto container = QSContainer::make("com.zantic.Lumora.Settings", makeInProcessTransport(server, *server->provisionDevice("alice", "A")));
    auto underlying = outside::dispatch::Queue::makeSerial("QSOperationQueueTests", outside::dispatch::QoS::Utility);

    const struct {
        const char* name;
        bool withDatabase;
        outside::dispatch::QueuePtr underlying;
        std::optional<QSErrorCode> error;
    } cases[] = {
        {"on its underlying queue", true, underlying, std::nullopt},
        {"on the shared queue", true, nullptr, std::nullopt},
        {"without a database", false, underlying, QSErrorCode::BadDatabase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSOperationQueue queue("com.zantic.Tests.operationQueue", outside::dispatch::QoS::Utility, c.underlying);
        EXPECT_EQ(queue.name(), "com.zantic.Tests.operationQueue");
        auto save = std::make_shared<QSModifySubscriptionsOperation>(std::vector<QSSubscription>{{"S", QSSubscription::Kind::Database, {}}},
                                                                     std::vector<std::string>{});
        std::promise<std::pair<std::optional<outside::Error>, bool>> answered;
        save->modifySubscriptionsCompletionBlock = [&answered, expected = c.underlying](auto, auto, std::optional<outside::Error> error) {
            answered.set_value({error, !expected || outside::dispatch::Queue::current() == expected});
        };
        if (c.withDatabase) save->setDatabase(container->privateCloudDatabase());
        queue.addOperation(save);
        auto [error, onItsQueue] = answered.get_future().get();
        EXPECT_TRUE(onItsQueue);
        if (c.error) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(QSErrorIs(*error, *c.error)) << error->debugDescription();
        } else {
            EXPECT_FALSE(error) << error->debugDescription();
        }
    }
}
