// The operation queue: an operation added runs against the database set on it, on the queue's
// underlying dispatch queue when it has one; one without a database runs against its
// configuration's container's private database, and fails with BadDatabase without either.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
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
    // The operation's completion block compares Queue::current() with this queue to tell where it
    // runs.
    auto underlying = outside::dispatch::Queue::makeSerial("QSOperationQueueTests", outside::dispatch::QoS::Utility);

    // The two flags choose what the operation is given: a database, a configuration with a
    // container, or neither. A null `underlying` makes the operation queue fall back to a shared
    // one. `error` is empty where the operation must succeed.
    const struct {
        const char* name;
        bool withDatabase;
        bool withContainer;
        outside::dispatch::QueuePtr underlying;
        std::optional<QSErrorCode> error;
    } cases[] = {
        {"on its underlying queue", true, false, underlying, std::nullopt},
        {"on the shared queue", true, false, nullptr, std::nullopt},
        {"on its configuration's container", false, true, underlying, std::nullopt},
        {"without a database", false, false, underlying, QSErrorCode::BadDatabase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSOperationQueue queue("com.zantic.Tests.operationQueue", outside::dispatch::QoS::Utility, c.underlying);
        EXPECT_EQ(queue.name(), "com.zantic.Tests.operationQueue");
        auto save = std::make_shared<QSModifySubscriptionsOperation>(std::vector<QSSubscription>{{"S", QSSubscription::Kind::Database, {}}},
                                                                     std::vector<std::string>{});
        // The block's answer travels through this promise to the test's thread. It can be set once
        // only, so a block called twice would throw.
        std::promise<std::pair<std::optional<outside::Error>, bool>> answered;
        // The current queue has to be read inside the block, since it means nothing on the waiting
        // test's thread. With no expected queue, any queue will do, and the flag is true.
        save->modifySubscriptionsCompletionBlock = [&answered, expected = c.underlying](auto, auto, std::optional<outside::Error> error) {
            answered.set_value({error, !expected || outside::dispatch::Queue::current() == expected});
        };
        // The database and the configuration are set before addOperation, because the queue may
        // start the operation as soon as it has it.
        if (c.withDatabase) save->setDatabase(container->privateCloudDatabase());
        if (c.withContainer) {
            QSOperationConfiguration configuration;
            configuration.container = container;
            save->setConfiguration(configuration);
        }
        queue.addOperation(save);
        // This waits for the block with no time limit, so the operation and its promise are still
        // there when the block runs.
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

namespace {

// An operation that waits at its start until the test opens its gate, then notes that it ran.
class GatedOperation final : public QSDatabaseOperation {
public:
    GatedOperation(std::string name, std::shared_future<void> gate, std::function<void(const std::string&)> ran)
        : name_(std::move(name)), gate_(std::move(gate)), ran_(std::move(ran)) {}

protected:
    // With or without a database the operation does the same, so the tests below need no server or
    // container.
    void main(QSDatabase&) override { run(); }
    void failWithoutDatabase() override { run(); }

private:
    void run() {
        // This holds the thread it runs on until the gate opens. A shared_future lets several
        // operations wait at one gate.
        gate_.wait();
        ran_(name_);
    }
    std::string name_;
    std::shared_future<void> gate_;
    std::function<void(const std::string&)> ran_;
};

}  // namespace

TEST(QSOperationQueueTest, StartsAnOperationOnlyAfterItsDependenciesAndListsWhatIsQueued) {
    // A concurrent queue, so only the dependencies keep the operations in order.
    QSOperationQueue queue("com.zantic.Tests.operationQueue", outside::dispatch::QoS::Utility);
    std::mutex mutex;
    std::vector<std::string> order;
    // Operations on a concurrent queue may call this from different threads, so the list is
    // locked.
    auto ran = [&](const std::string& name) {
        std::lock_guard lock(mutex);
        order.push_back(name);
    };
    // `first` has a gate of its own, while the other two share one. The test can then let those
    // two go while `first` is still held.
    std::promise<void> openFirst;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    auto first = std::make_shared<GatedOperation>("first", openFirst.get_future().share(), ran);
    auto second = std::make_shared<GatedOperation>("second", opened, ran);
    auto third = std::make_shared<GatedOperation>("third", opened, ran);
    second->addDependency(first);
    third->addDependency(first);
    third->addDependency(second);
    EXPECT_EQ(third->dependencies().size(), 2u);

    // They are added in the reverse of the order they must run in, so running them as they came
    // would fail. `first` is held at its gate and the others depend on it, so all three are still
    // listed just below, in the order added.
    queue.addOperation(third);
    queue.addOperation(second);
    queue.addOperation(first);
    EXPECT_EQ(queue.operations(), (std::vector<std::shared_ptr<QSDatabaseOperation>>{third, second, first}));
    std::promise<void> thirdFinished;
    // Registered while the gates are closed, so `third` can't have finished yet.
    third->whenFinished([&] { thirdFinished.set_value(); });
    // The gate of `second` and `third` opens first. If either had started without waiting for its
    // dependencies, it could now run ahead of `first` and spoil the order.
    open.set_value();
    openFirst.set_value();
    thirdFinished.get_future().wait();
    // No lock is needed here: `third` has finished, it waited for the other two, and nothing else
    // writes to the list.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(third->dependencies().empty()) << "a finished operation lets go of what it waited for";

    // A finished operation leaves the queue's list; one whose dependency already finished starts at once.
    std::promise<void> openLate;
    // The gate is open from the start, so only the dependency on `first`, long finished, could
    // hold `late` back.
    openLate.set_value();
    auto late = std::make_shared<GatedOperation>("late", openLate.get_future().share(), [](const std::string&) {});
    late->addDependency(first);
    queue.addOperation(late);
    while (!queue.operations().empty()) std::this_thread::yield();
    // The loop above ends once the queue has let go of `late`, so an operation must count as
    // finished by the time it leaves the list.
    EXPECT_TRUE(late->isFinished());
}
