/*
 * Runs a key-value store against a real property-list file in a temporary directory. Most cases
 * write through one instance and check through a second, so a value passes only if it reached the
 * file and not just the writer's memory. The instances share nothing but that file, which lets one
 * process stand in for several; one case forks real processes as well. The later cases cover
 * damaged and unreadable files, domain names, change observers and the shared instances, which
 * need a home override set first and cleared afterwards.
 */
#include "Outside/Base/Defaults.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace outside {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDomain = "com.zantic.Lumora";

class DefaultsTest : public ::testing::Test {
protected:
    // A separate instance on the shared file: what another process would see.
    std::shared_ptr<Defaults> open() const {
        // EXPECT rather than ASSERT, because ASSERT returns void and cannot be used in a function
        // that returns a value.
        auto d = Defaults::makeUnshared(kDomain, root_.path());
        EXPECT_TRUE(d.ok());
        return *d;
    }
    // Where the store is expected to keep the domain. Tests use it to put damage in place before
    // opening.
    fs::path file() const { return root_ / (std::string(kDomain) + ".plist"); }
    // Directory iteration has no defined order, so the names are sorted and a test can pick one by
    // index.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TemporaryDirectory root_;
};

// Every observed change, as "key=value" (or "key=-" once nothing is left).
struct Recorder {
    std::vector<std::string> seen;
    // The closure holds a pointer to this Recorder, which must therefore stay at its address for
    // as long as calls can arrive.
    Defaults::Observer observer() {
        return [this](const std::string& key, const std::optional<Value>& value) {
            // The debug form quotes strings but not numbers, so expectations read mode="manual"
            // but count=1.
            seen.push_back(key + "=" + (value ? value->debugDescription() : "-"));
        };
    }
};

TEST_F(DefaultsTest, EveryValueTypeRoundTripsThroughTheFile) {
    const Value::Dictionary nested{{"inner", Value(Value::Array{Value(1), Value("two")})}};
    // Picked for their edges: 2^60 does not fit in 32 bits, the string has characters that XML
    // must escape and one outside ASCII, and the data holds both a zero byte and 255.
    const std::pair<const char*, Value> values[] = {
        {"bool", Value(true)},
        {"integer", Value(-42)},
        {"large", Value(std::int64_t{1} << 60)},
        {"double", Value(2.5)},
        {"string", Value("héllo <&> world")},
        {"data", Value(Data{0, 1, 2, 255})},
        {"date", Value(Date::fromUnixSeconds(1766000000))},
        {"array", Value(Value::Array{Value(false), Value(3.25), Value("x")})},
        {"dictionary", Value(nested)},
    };
    // The writer is not synchronized or closed before the reader opens, so setObject must have put
    // the value in the file by the time it returns.
    auto writer = open();
    for (const auto& [key, value] : values) writer->setObject(value, key);

    auto reader = open();
    for (const auto& [key, value] : values) {
        auto read = reader->objectForKey(key);
        ASSERT_TRUE(read) << key;
        EXPECT_EQ(*read, value) << key << ": " << read->debugDescription();
    }
    EXPECT_TRUE(reader->boolForKey("bool"));
    EXPECT_EQ(reader->integerForKey("integer"), -42);
    EXPECT_EQ(reader->doubleForKey("double"), 2.5);
    EXPECT_EQ(reader->stringForKey("string"), "héllo <&> world");
    EXPECT_EQ(reader->dataForKey("data"), (Data{0, 1, 2, 255}));
    EXPECT_EQ(reader->dateForKey("date"), Date::fromUnixSeconds(1766000000));
    EXPECT_EQ(reader->arrayForKey("array")->size(), 3u);
    EXPECT_EQ(reader->dictionaryForKey("dictionary"), nested);
    // Typed reads of another type answer their empty value.
    EXPECT_EQ(reader->integerForKey("string"), 0);
    // No conversion takes place: the stored -42 does not come back as the text "-42".
    EXPECT_FALSE(reader->stringForKey("integer"));
    // A missing key reads as false, so boolForKey cannot tell it from a stored false; objectForKey
    // can.
    EXPECT_FALSE(reader->boolForKey("missing"));

    EXPECT_EQ((fs::status(file()).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    // Decodes the file without going through Defaults, so a matching mistake in its reading and
    // writing cannot hide. The cap is 1 MiB.
    auto decoded = plist::decode(*readFile(file(), 1 << 20));
    ASSERT_TRUE(decoded.ok());
    // Nine values were stored and nine entries are found, so the store adds no entries of its own
    // to the file.
    EXPECT_EQ(decoded->size(), std::size(values));
}

TEST_F(DefaultsTest, RegistrationsSitBelowStoredValuesAndAreNotPersisted) {
    auto d = open();
    d->registerDefaults({{"mode", Value("automatic")}, {"count", Value(3)}});
    EXPECT_EQ(d->stringForKey("mode"), "automatic");
    d->setObject("manual", "mode");
    EXPECT_EQ(d->stringForKey("mode"), "manual");
    // Removing the stored value uncovers the registered one; it does not leave the key empty.
    d->removeObject("mode");
    EXPECT_EQ(d->stringForKey("mode"), "automatic");
    d->setInteger(7, "other");
    // The merged view: "mode" and "count" come from the registrations, "other" from the stored
    // layer.
    EXPECT_EQ(d->dictionaryRepresentation(),
              (Value::Dictionary{{"mode", Value("automatic")}, {"count", Value(3)}, {"other", Value(7)}}));
    // A new instance has no registrations, so it shows just what was stored. The removed "mode" is
    // gone from the file too.
    EXPECT_EQ(open()->dictionaryRepresentation(), (Value::Dictionary{{"other", Value(7)}}));
}

TEST_F(DefaultsTest, RefusesValuesAPropertyListCannotHold) {
    auto d = open();
    // The array itself could be stored; the null inside it is what makes it refused, so the check
    // has to look into containers.
    d->setObject(Value(Value::Array{Value(1), Value()}), "withNull");
    d->setObject(Value(Error("x", 1)), "error");
    EXPECT_FALSE(d->objectForKey("withNull"));
    EXPECT_FALSE(d->objectForKey("error"));
    // and a refused value does not block later writes
    d->setBool(true, "fine");
    EXPECT_TRUE(open()->boolForKey("fine"));
}

TEST_F(DefaultsTest, WritersOfDifferentKeysDoNotLoseEachOthersChanges) {
    auto a = open();
    // Both instances open before anything is written, so b starts without "a". If b later wrote
    // out its whole view instead of merging its change into the current file, "a" would be lost.
    auto b = open();
    a->setObject("from a", "a");
    b->setObject("from b", "b");  // b never read "a" before writing
    // Removing a key that does not exist must not write a's older view back over "from b".
    a->removeObject("nothing");
    auto fresh = open();
    EXPECT_EQ(fresh->stringForKey("a"), "from a");
    EXPECT_EQ(fresh->stringForKey("b"), "from b");
    EXPECT_EQ(a->stringForKey("b"), "from b");  // picked up lazily: the file changed
}

TEST_F(DefaultsTest, ConcurrentProcessesLoseNothing) {
    constexpr int kKeysPerProcess = 25;
    // The pipe is a starting gate. Nothing is written to it; the children block in read until the
    // last write end is closed.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (char prefix : {'a', 'b'}) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child closes its own copy of the write end, or its read would never see end of file.
        // It leaves through _exit, so the fixture's destructors and the rest of the test run do
        // not happen twice.
        if (child == 0) {
            ::close(start[1]);
            char go;
            (void)::read(start[0], &go, 1);  // both start together
            auto d = Defaults::makeUnshared(kDomain, root_.path());
            // One child writes a0 to a24 and the other b0 to b24. The keys do not overlap, so an
            // absent one means that a write was overwritten.
            for (int i = 0; i < kKeysPerProcess; ++i) (*d)->setInteger(i, std::string(1, prefix) + std::to_string(i));
            ::_exit((*d)->synchronize().ok() ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);  // end of file releases both children
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WEXITSTATUS has meaning only after a normal exit, so a child killed by a signal fails on
        // the first half.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto d = open();
    for (char prefix : {'a', 'b'})
        for (int i = 0; i < kKeysPerProcess; ++i)
            EXPECT_EQ(d->objectForKey(std::string(1, prefix) + std::to_string(i)), Value(i)) << prefix << i;
}

TEST_F(DefaultsTest, CorruptFileIsSetAsideAndReported) {
    // Fixes the clock, which makes the time in the set-aside file's name predictable.
    dispatch::TestScheduler scheduler(Date::fromUnixSeconds(1766000000));
    std::vector<log::Record> records;
    log::setSinkForTesting([&](const log::Record& r) { records.push_back(r); });
    { std::ofstream(file()) << "not a property list"; }

    auto d = open();
    EXPECT_FALSE(d->objectForKey("anything"));
    auto error = d->lastLoadError();
    ASSERT_TRUE(error);
    // The outer error says what happened to the domain; the underlying one, checked next, keeps
    // the decoder's own reason.
    EXPECT_TRUE(error->is(kDefaultsErrorDomain, static_cast<std::int64_t>(DefaultsErrorCode::CorruptFile)));
    ASSERT_TRUE(error->underlyingError());
    EXPECT_EQ(error->underlyingError()->domain, kCodingErrorDomain);
    // Detaches the sink, which refers to the local vector of records.
    log::setSinkForTesting(nullptr);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().level, log::Level::Error);

    // The damaged content is kept beside, and the domain starts over.
    auto names = entries();
    ASSERT_EQ(names.size(), 2u);  // the lock file, and the set-aside file
    const std::string aside = names[1];
    EXPECT_EQ(aside, std::string(kDomain) + ".plist.corrupt-1766000000");
    EXPECT_EQ(error->userInfo.at("movedTo"), Value((root_ / aside).string()));
    std::ifstream in(root_ / aside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a property list");
    d->setBool(true, "fresh");
    EXPECT_TRUE(open()->boolForKey("fresh"));
    // The error belongs to the load that met the damage. A new instance reads the rewritten file
    // and has none to report.
    EXPECT_FALSE(open()->lastLoadError());

    // A top level that is not a dictionary is damage too.
    ASSERT_TRUE(writeFileAtomically(file(), *plist::encode(Value(Value::Array{}), plist::Format::XML)));
    // The clock has not moved, so this second file would get the same name as the first; the
    // suffix "-1" keeps them apart.
    auto other = open();
    EXPECT_FALSE(other->boolForKey("fresh"));
    EXPECT_TRUE(other->lastLoadError());
    EXPECT_TRUE(fs::exists(root_ / (aside + "-1")));  // the earlier one is not replaced
}

TEST_F(DefaultsTest, UnreadableFileIsNotOverwritten) {
    fs::create_directory(file());  // stands in for any read failure other than absence
    auto d = open();
    // setBool has no result to check. The failure shows up through lastLoadError and synchronize
    // instead.
    d->setBool(true, "key");
    EXPECT_TRUE(d->lastLoadError());
    EXPECT_FALSE(d->synchronize().ok());
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_TRUE(d->boolForKey("key"));  // kept in memory, pending
    // fs::remove succeeds on the directory because it is empty, which also shows that nothing was
    // written inside it.
    fs::remove(file());
    EXPECT_TRUE(d->synchronize().ok());  // and written once the file can be handled
    EXPECT_TRUE(open()->boolForKey("key"));
}

TEST(DefaultsDomainTest, RefusesNamesThatCouldLeaveTheDirectory) {
    testing::TemporaryDirectory root;
    for (std::string_view good : {"com.zantic.Lumora", "group.com-zantic_x", "a"})
        EXPECT_TRUE(Defaults::makeUnshared(good, root.path()).ok()) << good;
    // The name with a NUL is given an explicit length of 3. Built from the bare literal it would
    // end at the NUL and become "a", which is a good name.
    const std::string_view bads[] = {"", ".", "..", ".hidden", "a/b", "../x", "a..b", "/etc/passwd", "a b", "a\nb",
                                     std::string_view("a\0b", 3), "ü"};
    for (std::string_view bad : bads) {
        auto d = Defaults::makeUnshared(bad, root.path());
        ASSERT_FALSE(d.ok()) << bad;
        EXPECT_TRUE(d.error().is(kDefaultsErrorDomain, static_cast<std::int64_t>(DefaultsErrorCode::InvalidDomain)));
        EXPECT_FALSE(Defaults::forDomain(bad).ok()) << bad;
    }
    // 201 characters that are fine one by one: the length is limited as well.
    EXPECT_FALSE(Defaults::makeUnshared(std::string(201, 'a'), root.path()).ok());
    EXPECT_FALSE(Defaults::setStandardDomain("../escape").ok());
}

TEST_F(DefaultsTest, ObserversHearOwnAndOtherProcessesChanges) {
    auto d = open();
    d->registerDefaults({{"mode", Value("automatic")}});
    Recorder one, all, other;
    auto oneToken = d->addObserver("mode", one.observer());
    // An empty key subscribes to changes of any key.
    auto allToken = d->addObserver("", all.observer());
    auto otherToken = d->addObserver("unrelated", other.observer());

    d->setObject("manual", "mode");
    d->setObject("manual", "mode");  // no change, no call
    // Observers get the value now in effect, so with a registration beneath, this reports
    // "automatic" and not "-".
    d->removeObject("mode");         // back to the registered value
    d->setInteger(1, "count");
    EXPECT_EQ(one.seen, (std::vector<std::string>{"mode=\"manual\"", "mode=\"automatic\""}));
    // Two changes of "mode" and one of "count"; the repeated write added nothing.
    EXPECT_EQ(all.seen.size(), 3u);
    EXPECT_EQ(all.seen.back(), "count=1");

    // Another process's change is seen by synchronize(), or lazily by the next read.
    open()->setObject("remote", "mode");
    ASSERT_TRUE(d->synchronize().ok());
    EXPECT_EQ(one.seen.back(), "mode=\"remote\"");
    open()->removeObject("count");
    // The key asked for does not matter. Any read notices that the file changed, reloads it and
    // reports the differences, here that "count" is gone.
    EXPECT_EQ(d->integerForKey("somethingElse"), 0);
    EXPECT_EQ(all.seen.back(), "count=-");
    EXPECT_TRUE(other.seen.empty());

    // A removed observer hears nothing more, even when it removes itself during a call.
    oneToken.cancel();
    // Declared before it is assigned so that the observer can capture it by reference and cancel
    // it from inside the call.
    Subscription selfRemoving;
    int calls = 0;
    selfRemoving = d->addObserver("mode", [&](const std::string&, const std::optional<Value>&) {
        ++calls;
        selfRemoving.cancel();
        // Writes to the same instance from within its own callback, which would hang if a plain
        // mutex were held during the call.
        d->setBool(true, "writtenFromObserver");
    });
    d->setObject("again", "mode");
    d->setObject("and again", "mode");
    EXPECT_EQ(calls, 1);
    // "manual", "automatic" and "remote"; the two writes after the cancel are not among them.
    EXPECT_EQ(one.seen.size(), 3u);
    EXPECT_TRUE(open()->boolForKey("writtenFromObserver"));
}

TEST(DefaultsSharedTest, ForDomainAndStandardLiveUnderConfigHome) {
    testing::TemporaryDirectory root;
    // Set before any shared instance is asked for, so that its file lands in the temporary
    // directory and not in the user's configuration.
    xdg::setHomeOverrideForTesting(root.path());
    ASSERT_TRUE(Defaults::setStandardDomain("com.zantic.DefaultsTests"));
    auto standard = Defaults::standard();
    // Compares pointers: both calls must hand out the same instance, not two with equal content.
    EXPECT_EQ(standard, *Defaults::forDomain("com.zantic.DefaultsTests"));
    EXPECT_EQ(standard->filePath(), root / "config/lumora/defaults/com.zantic.DefaultsTests.plist");
    standard->setBool(true, "written");
    EXPECT_TRUE(fs::exists(standard->filePath()));
    EXPECT_EQ(fs::status(root / "config/lumora/defaults").permissions() & fs::perms::all, fs::perms::owner_all);
    // The override is process-wide and would reach later tests if left in place.
    xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(InternalBuildTest, IsFixedAtBuildTimeNotByTheEnvironment) {
    // Whichever way the build was configured, one of the two values contradicts it, so a function
    // that read the environment would fail one round.
    for (const char* value : {"1", "0"}) {
        ::setenv("LUMORA_INTERNAL_BUILD", value, 1);
        EXPECT_EQ(isInternalBuild(), LUMORA_INTERNAL_BUILD != 0) << value;
    }
    ::unsetenv("LUMORA_INTERNAL_BUILD");
}

}  // namespace
}  // namespace outside
