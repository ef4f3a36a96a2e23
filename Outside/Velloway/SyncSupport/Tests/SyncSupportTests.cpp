/*
 * Checks how two devices' changes are ordered and merged, how list positions and keyed hashes are
 * made, and how failed cloud operations are repeated. Most of the tests walk a table of cases
 * under SCOPED_TRACE, so that a failure tells which row broke. The retry tests share a fixture
 * whose TestScheduler stands in for time: they start the work, then advance the scheduler to just
 * before and just onto a deadline, which pins a wait to the millisecond without sleeping. The
 * helpers qs and partial build the errors that drive them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <mutex>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTField.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"
#include "Outside/Velloway/SyncSupport/KRTHashGenerator.h"
#include "Outside/Velloway/SyncSupport/KRTRetryingSkyledgerRequest.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRecordZones.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRetryStrategy.h"

using outside::Error;
using outside::Value;

namespace {

TEST(KRTCRDTGenerationTest, Ordering) {
    struct Case {
        KRTCRDTGeneration a, b;
        KRTComparisonResult expected;
    };
    // The counter is compared before the device: {A, 2} beats {B, 1} although A sorts before B.
    // The rows at counter 3 give opposite answers when swapped, which merging on either side needs
    // to reach one winner.
    const Case cases[] = {
        {{"A", 2}, {"B", 1}, KRTComparisonResult::Descending},
        {{"A", 1}, {"B", 2}, KRTComparisonResult::Ascending},
        {{"A", 3}, {"B", 3}, KRTComparisonResult::Ascending},  // equal counters: device decides, the same everywhere
        {{"B", 3}, {"A", 3}, KRTComparisonResult::Descending},
        {{"A", 3}, {"A", 3}, KRTComparisonResult::Same},
        {{}, {"A", 1}, KRTComparisonResult::Ascending},         // empty loses
        {{"", 9}, {"A", 1}, KRTComparisonResult::Ascending},    // no device: not valid, loses
        {{}, {}, KRTComparisonResult::Same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.deviceIdentifier() + std::to_string(c.a.generation()) + " vs " + c.b.deviceIdentifier() +
                     std::to_string(c.b.generation()));
        EXPECT_EQ(c.a.compare(c.b), c.expected);
    }
    // The next generation counts on from the one it follows, 4 to 5, but carries the device making
    // the change, so it is newer than its predecessor whatever the two names are.
    EXPECT_EQ(KRTCRDTGeneration("A", 4).nextGenerationForDeviceIdentifier("B"), KRTCRDTGeneration("B", 5));
}

TEST(KRTCRDTFieldTest, MergingKeepsTheLastChange) {
    struct Case {
        KRTCRDTField mine, other;
        KRTComparisonResult expected;
        Value kept;
    };
    const Case cases[] = {
        {{Value("mine"), {"A", 1}}, {Value("other"), {"B", 2}}, KRTComparisonResult::Ascending, Value("other")},
        {{Value("mine"), {"A", 3}}, {Value("other"), {"B", 2}}, KRTComparisonResult::Descending, Value("mine")},
        {{Value("mine"), {"A", 2}}, {Value("other"), {"A", 2}}, KRTComparisonResult::Same, Value("mine")},
        {{Value("mine"), {}}, {Value(), {"B", 1}}, KRTComparisonResult::Ascending, Value()},  // a cleared value that is newer wins
    };
    // Each case is copied because mergeWithField changes the field it is called on and the table
    // is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.other.generation.deviceIdentifier() + std::to_string(c.other.generation.generation()));
        // The newer generation has to be picked before the merge, which may overwrite
        // mine.generation. The merged field must take over the generation together with the value,
        // or later merges would compare against the wrong change.
        const KRTCRDTGeneration newer = std::max(c.mine.generation, c.other.generation);
        EXPECT_EQ(c.mine.mergeWithField(c.other), c.expected);
        EXPECT_EQ(c.mine.value, c.kept);
        EXPECT_EQ(c.mine.generation, newer);
    }
}

TEST(KRTCRDTPositionTest, InsertionsKeepTheirOrder) {
    // Build a list by inserting at the front, the back and between neighbours; the positions
    // must sort into the list's order every time.
    std::vector<KRTCRDTPosition> list;
    // The three kinds of insertion take turns. With i = 0 the list is empty and both bounds are
    // absent; i = 1 appends after list[0]; i = 2 lands at index 1, between the two; i = 3 goes to
    // the front with an upper bound alone.
    for (int i = 0; i < 300; ++i) {
        const std::size_t at = i % 3 == 0 ? 0 : i % 3 == 1 ? list.size() : list.size() / 2;
        std::optional<KRTCRDTPosition> lower = at > 0 ? std::optional(list[at - 1]) : std::nullopt;
        std::optional<KRTCRDTPosition> upper = at < list.size() ? std::optional(list[at]) : std::nullopt;
        auto p = KRTCRDTPosition::positionBetweenPosition(lower, upper, "dev");
        ASSERT_TRUE(p.isValid());
        if (lower) {
            ASSERT_GT(p, *lower);
        }
        if (upper) {
            ASSERT_LT(p, *upper);
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), p);
    }
    // is_sorted would let equal neighbours pass; the strict comparisons inside the loop are what
    // rule them out.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
}

TEST(KRTCRDTPositionTest, EdgeBounds) {
    auto a = KRTCRDTPosition::positionBetweenPosition(std::nullopt, std::nullopt, "A");
    auto b = KRTCRDTPosition::positionBetweenPosition(a, std::nullopt, "A");
    // Bounds out of order are swapped.
    auto mid = KRTCRDTPosition::positionBetweenPosition(b, a, "A");
    EXPECT_TRUE(a < mid && mid < b);
    // Equal bounds: the new position follows them.
    EXPECT_GT(KRTCRDTPosition::positionBetweenPosition(a, a, "A"), a);
    // Two devices placing between the same neighbours get distinct, ordered positions.
    auto fromA = KRTCRDTPosition::positionBetweenPosition(a, b, "A");
    auto fromB = KRTCRDTPosition::positionBetweenPosition(a, b, "B");
    EXPECT_LT(fromA, fromB);
    // Adjacent digits leave no room at their length: a longer position fits.
    KRTCRDTPosition lo({5}, "A"), hi({6}, "A");
    auto inside = KRTCRDTPosition::positionBetweenPosition(lo, hi, "A");
    EXPECT_TRUE(lo < inside && inside < hi);
}

TEST(KRTCRDTPositionTest, DictionaryRoundTripAndMalformedInput) {
    auto p = KRTCRDTPosition({1, 2, 3}, "device");
    EXPECT_EQ(KRTCRDTPosition::fromDictionaryRepresentation(p.dictionaryRepresentation()), p);
    // Each entry is refused for a reason of its own: not a dictionary, no device identifier, a
    // digit too large, a negative digit, no digits, and a digit given as text.
    const Value bad[] = {
        Value("text"),
        Value(Value::Dictionary{{"Digits", Value(Value::Array{Value(1)})}}),
        Value(Value::Dictionary{{"Digits", Value(Value::Array{Value(70000)})}, {"DeviceIdentifier", Value("d")}}),
        Value(Value::Dictionary{{"Digits", Value(Value::Array{Value(-1)})}, {"DeviceIdentifier", Value("d")}}),
        Value(Value::Dictionary{{"Digits", Value(Value::Array{})}, {"DeviceIdentifier", Value("d")}}),
        Value(Value::Dictionary{{"Digits", Value(Value::Array{Value("1")})}, {"DeviceIdentifier", Value("d")}}),
    };
    for (const auto& v : bad) EXPECT_FALSE(KRTCRDTPosition::fromDictionaryRepresentation(v));
}

TEST(KRTHashGeneratorTest, KeyedAndUnambiguous) {
    auto one = KRTHashGenerator::make();
    auto two = KRTHashGenerator::make();
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->keyID(), two->keyID());
    // A generator rebuilt from another's key and identifier must hash alike, so hashes stay
    // comparable after the key has been stored and read back; a separately made generator must
    // differ.
    auto again = KRTHashGenerator::initWithKey(one->key(), one->keyID());
    ASSERT_TRUE(again);
    const std::vector<std::string> parts{"zoom", "example.com"};
    EXPECT_EQ(one->generateHashStringWithComponents(parts), again->generateHashStringWithComponents(parts));
    EXPECT_NE(one->generateHashStringWithComponents(parts), two->generateHashStringWithComponents(parts));
    // Both lists join to "abc", so the hash has to take in where each component ends and not just
    // the joined text.
    EXPECT_NE(one->generateHashStringWithComponents({"ab", "c"}), one->generateHashStringWithComponents({"a", "bc"}));
    EXPECT_EQ(one->generateHashStringWithComponents(parts).size(), 64u);
    EXPECT_FALSE(KRTHashGenerator::initWithKey(outside::Data(31, 1), "id"));
    EXPECT_FALSE(KRTHashGenerator::initWithKey(outside::Data(32, 1), ""));
}

// The retry-after entry is set when a value is given and otherwise left out altogether, because a
// missing entry selects the back-off while a present one dictates the wait.
Error qs(QSErrorCode code, std::optional<double> retryAfter = std::nullopt) {
    auto e = QSMakeError(code, "test");
    if (retryAfter) e.set(QSErrorRetryAfterKey, *retryAfter);
    return e;
}

// Packs item errors into one partial failure under the keys item0, item1 and so on. The keys have
// to differ, since emplace drops an entry whose key is already there, and the retry decision
// depends on the whole mix of items.
Error partial(std::vector<Error> items) {
    Value::Dictionary d;
    int i = 0;
    for (auto& e : items) d.emplace("item" + std::to_string(i++), Value(e));
    auto p = qs(QSErrorCode::PartialFailure);
    p.set(QSPartialErrorsByItemIDKey, Value(std::move(d)));
    return p;
}

class RetryManagerTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::log::Handle log{"com.zantic.Velloway", "Tests"};
};

TEST_F(RetryManagerTest, WhichErrorsAreRetried) {
    using D = KRTSkyledgerOperationRetryManager::Decision;
    struct Case {
        const char* name;
        Error error;
        D expected;
    };
    // RetryLimitExceeded differs from NoRetry: the error could be repeated, but its 60 s wait
    // doesn't fit the manager's default timeout. A partial failure is judged by its items: one
    // conflict spoils it, and BatchRequestFailed is tolerated beside a passing error such as
    // ZoneBusy but is no ground for a retry on its own.
    const Case cases[] = {
        {"network failure", qs(QSErrorCode::NetworkFailure), D::RetryScheduled},
        {"service unavailable", qs(QSErrorCode::ServiceUnavailable, 2), D::RetryScheduled},
        {"rate limited", qs(QSErrorCode::RequestRateLimited, 1), D::RetryScheduled},
        {"zone busy", qs(QSErrorCode::ZoneBusy), D::RetryScheduled},
        {"conflict", qs(QSErrorCode::ServerRecordChanged), D::NoRetry},
        {"zone missing", qs(QSErrorCode::ZoneNotFound), D::NoRetry},
        {"token expired", qs(QSErrorCode::ChangeTokenExpired), D::NoRetry},
        {"limit exceeded", qs(QSErrorCode::LimitExceeded), D::NoRetry},
        {"not authenticated", qs(QSErrorCode::NotAuthenticated), D::NoRetry},
        {"identities", qs(QSErrorCode::IdentitiesNeedUpdate), D::NoRetry},
        {"other domain", Error("Elsewhere", 6), D::NoRetry},
        {"partial of transient items", partial({qs(QSErrorCode::ZoneBusy), qs(QSErrorCode::BatchRequestFailed)}), D::RetryScheduled},
        {"partial with a conflict", partial({qs(QSErrorCode::ZoneBusy), qs(QSErrorCode::ServerRecordChanged)}), D::NoRetry},
        {"partial of batch failures only", partial({qs(QSErrorCode::BatchRequestFailed)}), D::NoRetry},
        {"retry-after beyond the timeout", qs(QSErrorCode::ServiceUnavailable, 60), D::RetryLimitExceeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, because a manager counts the retries it has scheduled and
        // earlier rows would otherwise use up the limit.
        KRTSkyledgerOperationRetryManager manager(log);
        EXPECT_EQ(manager.scheduleRetryIfNeededForError(c.error, [] {}), c.expected);
    }
}

TEST_F(RetryManagerTest, WaitsForTheRetryAfterIntervalThenGivesUp) {
    KRTSkyledgerOperationRetryManager manager(log, std::chrono::seconds(30), 2);
    int runs = 0;
    using D = KRTSkyledgerOperationRetryManager::Decision;
    ASSERT_EQ(manager.scheduleRetryIfNeededForError(qs(QSErrorCode::RequestRateLimited, 3), [&] { ++runs; }), D::RetryScheduled);
    scheduler.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(runs, 0);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 1);
    // Without a retry-after the back-off doubles: the second retry waits 2 s.
    ASSERT_EQ(manager.scheduleRetryIfNeededForError(qs(QSErrorCode::NetworkFailure), [&] { ++runs; }), D::RetryScheduled);
    scheduler.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(runs, 1);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 2);
    // The limit of two counts the retries already scheduled, whichever way their waits were
    // chosen, so the third request is turned down although the error itself could be repeated.
    EXPECT_EQ(manager.scheduleRetryIfNeededForError(qs(QSErrorCode::NetworkFailure), [&] { ++runs; }), D::RetryLimitExceeded);
    scheduler.advance(std::chrono::minutes(1));
    EXPECT_EQ(runs, 2);
}

// Takes the status by value so that it is kept in the coroutine's own frame; a reference could
// dangle if the task runs later.
outside::dispatch::Task<outside::Status> answering(outside::Status status) { co_return status; }

// A runner goes again after the strategy's waits (from its base interval) while the error is
// one the strategy repeats, and answers the first success; other errors end it at once, and a
// cancelled runner ends at its wait without another attempt.
TEST_F(RetryManagerTest, ARetryRunnerRepeatsWhatItsStrategyRetriesAfterItsWaits) {
    struct Case {
        const char* name;
        std::vector<outside::Status> answers;
        bool cancelWhileWaiting;
        int attempts;
        std::optional<std::int64_t> code;  // of the run's error
    };
    const Case cases[] = {
        {"transient, then done", {qs(QSErrorCode::NetworkFailure), qs(QSErrorCode::ZoneBusy), outside::Status()}, false, 3, std::nullopt},
        {"not retried", {qs(QSErrorCode::UnknownItem), outside::Status()}, false, 1, static_cast<std::int64_t>(QSErrorCode::UnknownItem)},
        {"cancelled", {qs(QSErrorCode::NetworkFailure), outside::Status()}, true, 1, ECANCELED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRTRetryRunner runner(std::make_shared<KRTSkyledgerRetryStrategy>(log, std::nullopt, 0.5));
        int attempts = 0;
        std::optional<outside::Status> result;
        // The first attempt doesn't wait for the interval. attempts++ picks the answer and counts
        // in one step, so a list needs at least as many answers as the attempts its row expects.
        runner.run([&] { return answering(c.answers[attempts++]); }).start([&](outside::Status s) { result = std::move(s); });
        if (c.cancelWhileWaiting) runner.cancel();
        // The first wait is the base interval, the second twice that.
        scheduler.advance(std::chrono::milliseconds(499));
        EXPECT_EQ(attempts, 1);
        scheduler.advance(std::chrono::milliseconds(1));
        scheduler.advance(std::chrono::milliseconds(999));
        // At 1499 ms the second attempt has been made and the third, due at 1500 ms, has not; min
        // keeps the rows that end after one attempt at 1.
        EXPECT_EQ(attempts, std::min(c.attempts, 2));
        scheduler.advance(std::chrono::minutes(1));
        EXPECT_EQ(attempts, c.attempts);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->ok(), !c.code);
        if (c.code) EXPECT_EQ(result->error().code, *c.code);
    }
}

// The timeout set after construction bounds when a retry may start; the operation group set
// ends the manager's log lines.
TEST_F(RetryManagerTest, ItsTimeoutAndOperationGroupCanBeSetAfterConstruction) {
    using D = KRTSkyledgerOperationRetryManager::Decision;
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        int retryAfterSeconds;
        D expected;
    };
    // Each row sets the timeout against the retry-after: 60 s fits in 2 min, 2 s doesn't fit in 1
    // s, and 2 s fits in 5 s. The first would be refused under the default timeout, which shows
    // that the set value is the one used.
    const Case cases[] = {
        {"a longer timeout lets a long retry-after wait", std::chrono::minutes(2), 60, D::RetryScheduled},
        {"a shorter one gives up on a retry-after past it", std::chrono::seconds(1), 2, D::RetryLimitExceeded},
        {"a shorter one still waits a retry-after within it", std::chrono::seconds(5), 2, D::RetryScheduled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRTSkyledgerOperationRetryManager manager(log);
        manager.setTimeout(c.timeout);
        EXPECT_EQ(manager.scheduleRetryIfNeededForError(qs(QSErrorCode::ServiceUnavailable, c.retryAfterSeconds), [] {}), c.expected);
    }

    struct Lines {
        std::mutex mutex;
        std::vector<std::string> messages;
    };
    // Shared with the sink by value, so the list lives as long as the sink does; the mutex covers
    // a record logged from another thread.
    auto lines = std::make_shared<Lines>();
    outside::log::setSinkForTesting([lines](const outside::log::Record& record) {
        if (record.message.find("cloud operation") == std::string::npos) return;
        std::lock_guard lock(lines->mutex);
        lines->messages.push_back(record.message);
    });
    // Removes the sink when the test leaves its scope, also on a failed ASSERT, which returns
    // early; a sink left behind would go on collecting lines from later tests.
    struct Unset {
        ~Unset() { outside::log::setSinkForTesting(nullptr); }
    } unset;
    KRTSkyledgerOperationRetryManager manager(log, std::chrono::seconds(30), 1);
    QSOperationGroup group;
    group.name = "Tests.retry";
    manager.setOperationGroup(group);
    ASSERT_EQ(manager.scheduleRetryIfNeededForError(qs(QSErrorCode::NetworkFailure), [] {}), D::RetryScheduled);
    // With a limit of one, the first call schedules and the second gives up, without the first
    // having run. Each logs one line, so both the retry and the give-up message must carry the
    // group's name.
    ASSERT_EQ(manager.scheduleRetryIfNeededForError(qs(QSErrorCode::NetworkFailure), [] {}), D::RetryLimitExceeded);
    std::lock_guard lock(lines->mutex);
    ASSERT_EQ(lines->messages.size(), 2u);
    for (const auto& message : lines->messages) EXPECT_TRUE(message.ends_with(" with Tests.retry")) << message;
}

// A retrying request sends a fresh try after each passing failure, hands its caller only the
// last answer, on its handling queue, and stops once its owner is gone.
TEST_F(RetryManagerTest, ARetryingRequestIsSentAgainUntilItsAnswerIsFinalOrItsOwnerIsGone) {
    using Request = KRTRetryingSkyledgerRequest<int>;
    auto queue = outside::dispatch::Queue::makeSerial("com.zantic.Velloway.Tests.Requests");
    struct Case {
        const char* name;
        std::vector<std::optional<Error>> answers;  // one a try; the last repeats
        bool ownerGoesAfterFirstTry;
        int tries;
        std::optional<std::int64_t> finalCode;  // none: answered without error; -1: not answered
    };
    // In the third row ZoneBusy repeats until the limit: five tries, the first send and four
    // repeats, after which that last error goes to the caller.
    const Case cases[] = {
        {"two passing failures, then an answer", {qs(QSErrorCode::ServiceUnavailable), qs(QSErrorCode::NetworkFailure), std::nullopt}, false, 3,
         std::nullopt},
        {"a lasting failure is answered at once", {qs(QSErrorCode::NotAuthenticated)}, false, 1, static_cast<std::int64_t>(QSErrorCode::NotAuthenticated)},
        {"passing failures past the limit", {qs(QSErrorCode::ZoneBusy)}, false, 5, static_cast<std::int64_t>(QSErrorCode::ZoneBusy)},
        {"the owner goes", {qs(QSErrorCode::ServiceUnavailable), std::nullopt}, true, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_shared<int>(0);
        int tries = 0;
        std::vector<std::pair<int, std::optional<Error>>> answered;
        bool onHandlingQueue = true;
        Request::send(
            owner, queue, log,
            [&](Request::Answer once) {
                const auto& answer = c.answers[std::min<std::size_t>(tries, c.answers.size() - 1)];
                // Counted before answering, so the value handed over is the try's number starting
                // at 1 and the caller's answer can be traced to its try.
                ++tries;
                once(tries, answer);
            },
            [&](int value, std::optional<Error> error) {
                onHandlingQueue = onHandlingQueue && queue->isCurrent();
                answered.emplace_back(value, std::move(error));
            });
        if (c.ownerGoesAfterFirstTry) {
            // Lets the first try go out and fail before the owner is dropped, while its retry is
            // still waiting; dropping it earlier could leave no try to count.
            scheduler.runUntilIdle();
            owner.reset();
        }
        scheduler.advance(std::chrono::minutes(2));
        EXPECT_EQ(tries, c.tries);
        // An empty finalCode doesn't compare equal to -1, so rows that end in success go on to the
        // checks below.
        if (c.finalCode == -1) {
            EXPECT_TRUE(answered.empty());
            continue;
        }
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered[0].first, c.tries) << "the last try's answer";
        EXPECT_EQ(answered[0].second ? std::optional(answered[0].second->code) : std::nullopt, c.finalCode);
        EXPECT_TRUE(onHandlingQueue);
    }
}

// A shared tab group's zone gives back its root record name, and only such zones count as one.
TEST(KRTSkyledgerRecordZonesTest, SecondaryZonesCarryTheirRootRecordName) {
    const auto made = KRTQSRecordZoneIDTabGroupSecondaryZoneWithRootRecordName("Root-1");
    EXPECT_NE(made, KRTQSRecordZoneIDTabGroups());
    // The prefix alone isn't enough: a root record name must follow it. Other-Root-1 shows that
    // ending in a root record name isn't enough either.
    const struct {
        QSRecordZoneID zone;
        std::optional<std::string> root;
    } cases[] = {
        {made, "Root-1"},
        {KRTQSRecordZoneIDTabGroupSecondaryZoneWithRootRecordName("TabGroup-x"), "TabGroup-x"},
        {KRTQSRecordZoneIDTabGroups(), std::nullopt},
        {KRTQSRecordZoneIDBookmarks(), std::nullopt},
        {QSRecordZoneID(KRTQSRecordZoneIDSecondaryZoneNamePrefixTabGroups), std::nullopt},
        {QSRecordZoneID("Other-Root-1"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone.zoneName);
        EXPECT_EQ(KRTQSRecordZoneIDIsTabGroupSecondaryZone(c.zone), c.root.has_value());
        EXPECT_EQ(KRTQSRecordZoneIDRootRecordNameOfTabGroupSecondaryZone(c.zone), c.root);
    }
}

}  // namespace
