/*
 * Logs through the public interface and compares what comes out, in two ways. Most tests use a
 * fixture whose sink collects finished records in memory, so levels, redaction, activities and
 * signposts can be checked field by field. Tests of the standard error text run in a death-test
 * child, which may swap descriptor 2 or exit without disturbing the test run; their check
 * functions return 0, or a number telling which check failed, and that becomes the child's exit
 * status. Where records must arrive on standard error, the test is skipped if the journal socket
 * exists. Sink and switches are process-wide, so a test that changes one the fixture doesn't reset
 * has to put it back itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <poll.h>
#include <thread>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "Outside/Log/Enabled.h"
#include "Outside/Log/Log.h"
#include "Outside/Log/Unconditional.h"

using namespace outside::log;

namespace {

// Captures records for one test and restores the default switches afterwards.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set explicitly, because the environment can turn either switch on at start and the
        // expected texts assume both are off.
        setPrivateLoggingEnabled(false);
        setDebugLoggingEnabled(false);
        // The sink appends without a lock, so tests using this fixture log only from their own
        // thread. It holds a pointer to the fixture and must be gone before the fixture is.
        setSinkForTesting([this](const Record& r) { records.push_back(r); });
    }
    void TearDown() override {
        // Goes first: after this no record can be pushed into a vector that is about to be
        // destroyed. It also runs when an ASSERT has ended the test early.
        setSinkForTesting(nullptr);
        setPrivateLoggingEnabled(false);
        setDebugLoggingEnabled(false);
    }
    // In the order logged. Dropped records never get here, so the tests prove that something was
    // held back by its absence.
    std::vector<Record> records;
};

// True for "<hash:" followed by eight lowercase hex digits and ">": 6 + 8 + 1 = 15 characters.
bool looksHashed(const std::string& s) {
    if (s.size() != 15 || s.rfind("<hash:", 0) != 0 || s.back() != '>') return false;
    // The first non-hex character from index 6 on must be the closing bracket at index 14.
    // "<hash:0123abcd>" passes; "<hash:0123ABCD>" stops at index 10 and fails.
    return s.find_first_not_of("0123456789abcdef", 6) == 14;
}

}  // namespace

// Makes seven logging calls, of which four may leave a record: begin, event, end and the plain
// notice. The two with unusable identifiers and the one made while signposts are off must leave
// none.
TEST_F(LogTest, SignpostsMarkIntervalsByNameAndIdentifier) {
    const Handle log("com.example.sub", "Cat");
    int object = 0;
    // The identifier depends on the address alone, so code ending an interval can make it again
    // from the object instead of keeping it.
    const auto pointerID = signpostIDMakeWithPointer(&object);
    EXPECT_EQ(pointerID, signpostIDMakeWithPointer(&object)) << "the same object, the same interval";
    EXPECT_EQ(signpostIDMakeWithPointer(nullptr), kSignpostIDInvalid);
    const auto generated = signpostIDGenerate();
    EXPECT_NE(generated, signpostIDGenerate());
    EXPECT_TRUE(log.signpostsEnabled());

    log.signpostIntervalBegin(pointerID, "Load", "{}", {Pub("Source")});
    log.signpostEvent(kSignpostIDExclusive, "Tick");
    // The spaces around the text are deliberate: the expected message is " done=true ", so a
    // signpost's message must not be trimmed.
    log.signpostIntervalEnd(pointerID, "Load", " done={} ", {Pub(true)});
    for (auto identifier : {kSignpostIDNull, kSignpostIDInvalid}) log.signpostEvent(identifier, "Ignored");
    setSignpostsEnabled(false);
    EXPECT_FALSE(log.signpostsEnabled());
    log.signpostIntervalBegin(generated, "Off");
    // The fixture doesn't reset this switch; left off, it would silence signposts in later tests
    // of the same process.
    setSignpostsEnabled(true);
    // A plain record after the signposts shows that their kind, identifier and name don't carry
    // over into it.
    log.notice("plain");

    struct Expected {
        SignpostType type;
        std::uint64_t identifier;
        const char* name;
        const char* message;
    } expected[] = {{SignpostType::intervalBegin, pointerID, "Load", "Source"},
                    {SignpostType::event, kSignpostIDExclusive, "Tick", ""},
                    {SignpostType::intervalEnd, pointerID, "Load", " done=true "},
                    {SignpostType::none, kSignpostIDNull, "", "plain"}};
    // Fatal, because the loop below indexes `expected` by the position in `records` and would run
    // past its end if more had been captured.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].signpostType, expected[i].type) << i;
        EXPECT_EQ(records[i].signpostID, expected[i].identifier) << i;
        EXPECT_EQ(records[i].signpostName, expected[i].name) << i;
        EXPECT_EQ(records[i].message, expected[i].message) << i;
    }
    EXPECT_EQ(records[0].level, Level::Info);
}

// Each mark is rendered with private logging off and on. Only Private changes with the switch, and
// the marked integer shows that redaction isn't limited to strings.
TEST_F(LogTest, RedactsByPrivacyMark) {
    struct Case {
        bool privateLogging;
        Arg arg;
        std::string expected;  // empty: a hash is expected
    };
    const Case cases[] = {
        {false, Pub("alice"), "alice"},
        {false, Priv("alice"), "<private>"},
        {false, Hashed("alice"), ""},
        {true, Pub("alice"), "alice"},
        {true, Priv("alice"), "alice"},
        {true, Hashed("alice"), ""},  // hashes stay hashes: they exist only to correlate
        {false, Priv(42), "<private>"},
        {true, Priv(42), "42"},
    };
    for (const auto& c : cases) {
        setPrivateLoggingEnabled(c.privateLogging);
        EXPECT_EQ(privateLoggingEnabled(), c.privateLogging);
        std::string out = render("{}", {c.arg});
        // A hash's digits can't be written in the table, so an empty expectation means that only
        // the form is checked, and that the clear text doesn't show through.
        if (c.expected.empty()) {
            EXPECT_TRUE(looksHashed(out)) << out;
            EXPECT_EQ(out.find("alice"), std::string::npos);
        } else {
            EXPECT_EQ(out, c.expected) << c.arg.text << " private=" << c.privateLogging;
        }
    }
}

TEST_F(LogTest, EqualValuesHashEquallyAndDifferentOnesDiffer) {
    std::string a1 = render("{}", {Hashed("user@example.com")});
    // A temporary string takes the overload that moves it, while the literal above goes through
    // the template. Both ways must give the same hash, or equal values could not be matched across
    // call sites.
    std::string a2 = render("{}", {Hashed(std::string("user@example.com"))});
    // Differs from the first address only in its ending, so a hash of just the leading part would
    // be caught.
    std::string b = render("{}", {Hashed("user@example.org")});
    std::string empty = render("{}", {Hashed("")});
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b);
    EXPECT_NE(a1, empty);
    EXPECT_TRUE(looksHashed(empty));
}

// A wrong argument count must never lose text. A placeholder without an argument stays as "{}",
// and surplus arguments are appended in brackets, still redacted: "extra {}" with a, private b and
// true gives "extra a [<private>, true]".
TEST_F(LogTest, ReplacesPlaceholdersInOrderAndCopesWithWrongCounts) {
    struct Case {
        const char* format;
        std::vector<Arg> args;
        std::string expected;
    };
    const Case cases[] = {
        {"no placeholders", {}, "no placeholders"},
        {"{} then {}", {Pub(1), Pub("two")}, "1 then two"},
        {"{}{}", {Pub("a"), Pub("b")}, "ab"},
        {"missing {} and {}", {Pub("one")}, "missing one and {}"},
        {"extra {}", {Pub("a"), Priv("b"), Pub(true)}, "extra a [<private>, true]"},
        {"", {Pub("lost")}, " [lost]"},
        {"value {} is not rescanned {}", {Pub("{}"), Pub("x")}, "value {} is not rescanned x"},
        {"lone { and }", {Pub(1)}, "lone { and } [1]"},
        {"{} {}", {Pub(2.5), Pub(-3)}, "2.5 -3"},
        {"{}", {Pub(static_cast<const char*>(nullptr))}, "(null)"},
    };
    for (const auto& c : cases) {
        // render takes an initializer list; rebuild one from the case's arguments.
        std::string out;
        // An initializer list's length is fixed where it is written, so each argument count needs
        // its own branch. The default reads exactly three; a case with four needs a new branch.
        switch (c.args.size()) {
        case 0: out = render(c.format, {}); break;
        case 1: out = render(c.format, {c.args[0]}); break;
        case 2: out = render(c.format, {c.args[0], c.args[1]}); break;
        default: out = render(c.format, {c.args[0], c.args[1], c.args[2]}); break;
        }
        EXPECT_EQ(out, c.expected) << c.format;
    }
}

TEST_F(LogTest, SinkReceivesRedactedRecordsWithTheirOrigin) {
    Handle log("com.zantic.Listkeeper", "Server");
    EXPECT_EQ(log.subsystem(), "com.zantic.Listkeeper");
    EXPECT_EQ(log.category(), "Server");
    // The sink sees the finished message, so the private name must already be replaced when the
    // record reaches it.
    log.error("Could not open {} for {}", {Pub("/tmp/x"), Priv("bob")});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].subsystem, "com.zantic.Listkeeper");
    EXPECT_EQ(records[0].category, "Server");
    EXPECT_EQ(records[0].level, Level::Error);
    EXPECT_EQ(records[0].message, "Could not open /tmp/x for <private>");
}

// Debug records logged while the switch is off are dropped, not kept for later: "d1" never
// appears, and "d2" comes last because it is logged after the switch is turned on.
TEST_F(LogTest, DropsDebugRecordsUnlessEnabled) {
    Handle log("sub", "cat");
    log.notice("n");
    log.info("i");
    log.debug("d1");
    log.error("e");
    log.fault("f");
    setDebugLoggingEnabled(true);
    log.debug("d2");
    std::vector<std::pair<Level, std::string>> seen;
    for (const auto& r : records) seen.emplace_back(r.level, r.message);
    EXPECT_EQ(seen, (std::vector<std::pair<Level, std::string>>{
                        {Level::Default, "n"}, {Level::Info, "i"}, {Level::Error, "e"}, {Level::Fault, "f"},
                        {Level::Debug, "d2"}}));
}

// Turns off each level in turn with the other four on, so one level's switch can't affect another,
// and the answer of isEnabled is compared with what really gets written.
TEST_F(LogTest, ALevelTurnedOffIsAnsweredOffAndWritesNothingUntilTurnedOnAgain) {
    Handle log("sub", "cat");
    const Level levels[] = {Level::Default, Level::Info, Level::Debug, Level::Error, Level::Fault};
    EXPECT_FALSE(isEnabled(log, Level::Debug)) << "debug is off at start";
    for (const Level off : levels) {
        SCOPED_TRACE(static_cast<int>(off));
        records.clear();
        // Sets all five levels on each pass, debug included, so that a pass doesn't depend on what
        // the one before left behind.
        for (const Level level : levels) setLevelEnabled(level, level != off);
        for (const Level level : levels) {
            EXPECT_EQ(isEnabled(log, level), level != off);
            log.log(level, "r");
        }
        // Five records are logged and the one at the level turned off is missing, which leaves
        // four; logging it again below makes five.
        EXPECT_EQ(records.size(), 4u);
        for (const auto& r : records) EXPECT_NE(r.level, off);
        setLevelEnabled(off, true);
        log.log(off, "again");
        ASSERT_EQ(records.size(), 5u);
        EXPECT_EQ(records.back().level, off);
    }
    // Back to the state at start, with debug off and the others on.
    for (const Level level : levels) setLevelEnabled(level, level != Level::Debug);
}

TEST_F(LogTest, AnUnconditionalRecordIsWrittenWithItsLevelTurnedOffAndLeavesTheSwitchesAsTheyWere) {
    Handle log("sub", "cat");
    setLevelEnabled(Level::Default, false);
    logUnconditionally(log, "always {}", {Pub("here")});
    // Logged after the unconditional record and expected to be missing: that call must not have
    // turned the level on for those that follow.
    log.notice("held back");
    // Restored before the ASSERT, which would leave the function on failure and keep the level off
    // for later tests.
    setLevelEnabled(Level::Default, true);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "always here");
    EXPECT_EQ(records[0].level, Level::Default);
    EXPECT_EQ(records[0].subsystem, "sub");
}

// A line break inside a message could pass for a second record, so it must come out as a backslash
// and an "n". The pattern is anchored at both ends and thus also rules out any other output.
TEST_F(LogTest, WritesOneLinePerRecordToStandardErrorWithoutJournal) {
    if (::access("/run/systemd/journal/socket", F_OK) == 0) GTEST_SKIP() << "journald is reachable here";
    // In this style the child starts the test program afresh and runs this test up to the
    // EXPECT_EXIT, rather than going on from a fork. SetUp therefore runs there too, which is why
    // the child's code first removes the sink.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setSinkForTesting(nullptr);
            Handle("com.example.sub", "Cat").error("line one\nforged {}", {Priv("secret")});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z com\\.example\\.sub\\[Cat\\] error: line one\\\\nforged <private>\n$");
}

// A handle kept in a function's static, as every module keeps its own, and a record written
// through it after that static was destroyed (as a worker thread may while the process exits).
const Handle& exitingModuleLog() {
    // Constructed on the first call, not at program start, so the caller decides where it falls in
    // the order of exit.
    static const Handle log("com.example.exiting", "Late");
    return log;
}
// A global, since atexit takes a plain function pointer and a lambda that captures can't become
// one. It is set after the handler is registered but before the handler can run.
const Handle* lateHandle = nullptr;

TEST_F(LogTest, AHandleDestroyedAsTheProcessExitsStillLogs) {
    if (::access("/run/systemd/journal/socket", F_OK) == 0) GTEST_SKIP() << "journald is reachable here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setSinkForTesting(nullptr);
            // Registered before the static is made, so it runs after the static is destroyed.
            std::atexit([] { lateHandle->notice("written late"); });
            lateHandle = &exitingModuleLog();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "com\\.example\\.exiting\\[Late\\] default: written late\n$");
}

TEST_F(LogTest, RecordsCarryTheActivityCurrentOnTheirThread) {
    Handle log("sub", "cat");
    // Making an activity doesn't make it current, as the check below and the "before" record with
    // identifier 0 show.
    const Activity outer("Outer request"), inner("Inner step");
    EXPECT_NE(outer.identifier(), 0u);
    EXPECT_NE(outer.identifier(), inner.identifier());
    EXPECT_FALSE(Activity::current());
    log.notice("before");
    outer.run([&] {
        log.notice("outer");
        // Nested to show that the inner activity replaces the outer one for its own records, and
        // that the outer is current again for "outer again".
        inner.run([&] { log.notice("inner"); });
        log.notice("outer again");
        EXPECT_EQ(Activity::current(), outer);
        // Another thread is not inside the activity unless it runs the work inside it.
        std::thread([&] { EXPECT_FALSE(Activity::current()); }).join();
    });
    log.notice("after");
    std::vector<std::tuple<std::string, std::uint64_t, std::string>> seen;
    for (const auto& r : records) seen.emplace_back(r.message, r.activityID, r.activityName);
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, std::uint64_t, std::string>>{
                        {"before", 0, ""},
                        {"outer", outer.identifier(), "Outer request"},
                        {"inner", inner.identifier(), "Inner step"},
                        {"outer again", outer.identifier(), "Outer request"},
                        {"after", 0, ""}}));
}

// A child activity is an activity of its own that names the one it was made under; records
// logged in it carry both.
TEST_F(LogTest, AChildActivityNamesItsParent) {
    Handle log("sub", "cat");
    const Activity parent("Request");
    // A nullopt parent goes through the same constructor as a real one but yields a top-level
    // activity, so callers can pass whatever current() returned.
    const Activity child("Step", parent), orphan("Lone step", std::nullopt);
    EXPECT_NE(child.identifier(), parent.identifier());
    EXPECT_EQ(child.parentIdentifier(), parent.identifier());
    EXPECT_EQ(parent.parentIdentifier(), 0u);
    EXPECT_EQ(orphan.parentIdentifier(), 0u);
    const Activity copy = child;
    EXPECT_EQ(copy.parentIdentifier(), parent.identifier());
    // Run on its own, outside parent.run(): the parent's identifier in the record comes from how
    // the child was made, not from what is running around it.
    child.run([&] { log.notice("in child"); });
    parent.run([&] { log.notice("in parent"); });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].activityID, child.identifier());
    EXPECT_EQ(records[0].activityName, "Step");
    EXPECT_EQ(records[0].parentActivityID, parent.identifier());
    EXPECT_EQ(records[1].activityID, parent.identifier());
    EXPECT_EQ(records[1].parentActivityID, 0u);
}

TEST_F(LogTest, StandardErrorNamesTheActivity) {
    if (::access("/run/systemd/journal/socket", F_OK) == 0) GTEST_SKIP() << "journald is reachable here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The activity's name is written into the line too, so a line break in it must be escaped just
    // like one in the message.
    EXPECT_EXIT(
        {
            setSinkForTesting(nullptr);
            Activity("Modal\nrequest").run([] { Handle("com.example.sub", "Cat").notice("inside"); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\] default \\(activity [0-9]+ Modal\\\\nrequest\\): inside\n$");
}

namespace {
// Lines written to standard error by `write`, read back from a file standing in for it (run in
// a child process of the test, whose own standard error is left alone).
std::string standardErrorOf(const std::function<void()>& write) {
    char path[] = "/tmp/lumora-log-test-XXXXXX";
    const int file = ::mkstemp(path);
    // This text has no newline and is shorter than a timestamp, so the callers' checks fail on it
    // instead of passing with nothing read.
    if (file < 0) return "(no file)";
    // Keeps the real standard error open under another number, so that it can be put back once
    // `write` returns. Any thread started by `write` must be joined before then, or its output
    // lands elsewhere.
    const int saved = ::dup(2);
    ::dup2(file, 2);
    write();
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    char buffer[4096];
    ::lseek(file, 0, SEEK_SET);
    // The descriptors share one file offset, which the writing left at the end; hence the rewind
    // just above. Reading stops at the end of the file or on an error.
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(file);
    ::unlink(path);
    return text;
}

// UTC to the second, in the 19 characters that begin a log line: 0 gives "1970-01-01T00:00:00".
std::string utcText(std::time_t seconds) {
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

// Logs three records to standard error and checks the lines: 0 when each is as it should be.
int checkStandardErrorLines() {
    setSinkForTesting(nullptr);
    const Handle log("com.example.sub", "Cat");
    // The records' clock, not time(): that one may read a coarser clock a tick behind, so a
    // record made just after a second turned could look later than `after`.
    auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    // Taken before and after the logging, so that each line's time can be bounded without knowing
    // it exactly.
    const std::time_t before = now();
    const std::string text = standardErrorOf([&] {
        log.notice("plain");
        log.info("{} and {}", {Pub(std::string("a\r\nb\n")), Pub("\n\nc\r")});
        // A long message with a break near its end: it must be neither cut nor split.
        log.error("{}", {Pub(std::string(300, 'x') + "\n" + std::string(5, 'y'))});
    });
    const std::time_t after = now();
    const std::string expected[] = {
        " com.example.sub[Cat] default: plain",
        " com.example.sub[Cat] info: a\\r\\nb\\n and \\n\\nc\\r",
        " com.example.sub[Cat] error: " + std::string(300, 'x') + "\\n" + std::string(5, 'y'),
    };
    std::size_t at = 0;
    for (const auto& rest : expected) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return 10;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // "YYYY-MM-DDTHH:MM:SS.mmmZ", its second one of those the record was made in.
        if (line.size() < 24 || line.substr(24) != rest) return 11;
        // The time takes 24 characters: 19 to the second, a point at index 19, three digits at 20
        // to 22, and "Z" at 23. The search from 20 must therefore stop at 23.
        if (line[19] != '.' || line[23] != 'Z' || line.find_first_not_of("0123456789", 20) != 23) return 12;
        bool inTime = false;
        // Tries each second in the range, since the clock may turn between the two readings or
        // between records.
        for (std::time_t t = before; t <= after; ++t) inTime = inTime || line.substr(0, 19) == utcText(t);
        if (!inTime) return 13;
    }
    // Anything left after the third line would be output that no record accounts for.
    return at == text.size() ? 0 : 14;
}
}  // namespace

namespace {
// With standard error on the null device: 0 when records are answered off there and still go
// to a sink, and are written again once standard error is a file.
int checkNullStandardError() {
    const Handle log("com.example.sub", "Cat");
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) return 20;
    ::dup2(null, 2);
    ::close(null);
    std::vector<std::string> sunk;
    setSinkForTesting([&](const Record& r) { sunk.push_back(r.message); });
    // Standard error is already the null device here, so the level counts as on only because a
    // sink is there to receive the record.
    if (!isEnabled(log, Level::Error)) return 21;
    log.error("to the sink");
    setSinkForTesting(nullptr);
    if (sunk != std::vector<std::string>{"to the sink"}) return 22;
    // The same question with the sink gone: nothing would receive the record now, so callers can
    // be told to skip the work.
    if (isEnabled(log, Level::Error)) return 23;
    bool enabledOnAFile = false;
    const std::string text = standardErrorOf([&] {
        // Asked inside the callback, while descriptor 2 is the file; an answer remembered from the
        // null device would be wrong here.
        enabledOnAFile = isEnabled(log, Level::Error);
        log.error("to the file");
    });
    if (!enabledOnAFile) return 24;
    // The length is tested first because substr throws when its start lies beyond the end of the
    // text.
    return text.size() > 24 && text.substr(24) == " com.example.sub[Cat] error: to the file\n" ? 0 : 25;
}
}  // namespace

TEST_F(LogTest, NothingIsWrittenForStandardErrorOnTheNullDeviceButASinkOrAFileStillGetsRecords) {
    if (::access("/run/systemd/journal/socket", F_OK) == 0) GTEST_SKIP() << "journald is reachable here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is empty because the child judges its own output; the exit status carries the
    // result.
    EXPECT_EXIT(std::exit(checkNullStandardError()), ::testing::ExitedWithCode(0), "");
}

namespace {
// With standard error on a terminal: 0 when only errors and faults are written there (and
// asked for), every level once debug logging is asked for, and every level again once
// standard error is a file.
int checkTerminalStandardError() {
    const Handle log("com.example.sub", "Cat");
    // A pseudo-terminal: what is written to the terminal side can be read back from the master.
    // O_NOCTTY keeps it from becoming the process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 30;
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) return 31;
    const int saved = ::dup(2);
    ::dup2(terminal, 2);
    setSinkForTesting(nullptr);
    if (isEnabled(log, Level::Default) || isEnabled(log, Level::Info) || !isEnabled(log, Level::Error)) return 32;
    // Gathers the output of both rounds, so the messages have different wordings to tell them
    // apart.
    std::string shown;
    // Reads what the terminal shows until `last` is among it, or nothing more comes.
    const auto readShownUntil = [&](std::string_view last) {
        while (shown.find(last) == std::string::npos) {
            pollfd p{master, POLLIN, 0};
            // Gives up after a second without output, so a missing record ends in a failed check
            // rather than a hang.
            if (::poll(&p, 1, 1000) <= 0) return;
            char buffer[4096];
            const auto n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) return;
            shown.append(buffer, static_cast<std::size_t>(n));
        }
    };
    log.notice("a note");
    log.info("a detail");
    log.error("an error");
    log.fault("a fault");
    // The fault is logged last, so once it shows, earlier lines have come through as well and the
    // absence of the notice means it was not written.
    readShownUntil("fault: a fault");
    if (shown.find("error: an error") == std::string::npos || shown.find("fault: a fault") == std::string::npos) return 33;
    if (shown.find("a note") != std::string::npos || shown.find("a detail") != std::string::npos) return 34;
    // Asked for debug logging, the person sees every record.
    setDebugLoggingEnabled(true);
    if (!isEnabled(log, Level::Info)) return 36;
    log.info("an asked-for detail");
    log.debug("a debug detail");
    readShownUntil("a debug detail");
    setDebugLoggingEnabled(false);
    if (shown.find("info: an asked-for detail") == std::string::npos || shown.find("debug: a debug detail") == std::string::npos) return 37;
    ::dup2(saved, 2);
    // Debug logging is off again, so this notice is written only because standard error is now a
    // file.
    const std::string text = standardErrorOf([&] { log.notice("a note"); });
    return text.find("default: a note") != std::string::npos ? 0 : 35;
}
}  // namespace

// A person at a terminal reads errors and faults unless they ask for debug logging; the rest
// goes to the journal, or to a file standard error points at.
TEST_F(LogTest, ATerminalGetsErrorsAndFaultsOnly) {
    if (::access("/run/systemd/journal/socket", F_OK) == 0) GTEST_SKIP() << "journald is reachable here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(checkTerminalStandardError()), ::testing::ExitedWithCode(0), "");
}

namespace {
// A program's message written a character at a time while another thread logs: 0 when every
// message and every record reached standard error as a whole line.
int checkMessagesWrittenInPiecesStayWhole() {
    setSinkForTesting(nullptr);
    // Called before the logger thread starts and before descriptor 2 is swapped, so the test also
    // covers a descriptor that changes afterwards.
    keepStandardErrorLinesWhole();
    constexpr int kCount = 300;
    const std::string text = standardErrorOf([] {
        std::thread logger([] {
            for (int i = 0; i < kCount; ++i) Handle("com.example.sub", "Cat").error("record {}", {Pub(std::to_string(i))});
        });
        for (int i = 0; i < kCount; ++i) {
            // One insertion per character gives the other thread as many chances as possible to
            // break into the line.
            for (char c : "program: a message in pieces " + std::to_string(i)) std::cerr << c;
            std::cerr << "\n";
        }
        // Joined inside the callback, so that the last record is written while descriptor 2 is
        // still the file.
        logger.join();
        // With no newline, this text gets out through the flush alone. It comes after the join, so
        // it must be the very last thing in the file.
        std::cerr << "unended" << std::flush;
    });
    int messages = 0, records = 0;
    std::size_t at = 0;
    // Each pass takes one ended line and moves `at` past its newline; afterwards `at` marks the
    // unended rest, checked last.
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        // A message must start its line and hold no trace of a record. A record must have its
        // origin right after the 24 characters of time and hold no trace of the program. Any other
        // line is a mixture and fails.
        if (line.rfind("program: a message in pieces ", 0) == 0 && line.find(" com.example.sub") == std::string::npos) ++messages;
        else if (line.find(" com.example.sub[Cat] error: record ") == 24 && line.find("program") == std::string::npos) ++records;
        else return 1;
    }
    if (messages != kCount) return 2;
    if (records != kCount && records != 0) return 3;  // none where the journal takes them
    return text.substr(at) == "unended" ? 0 : 4;
}
}  // namespace

TEST_F(LogTest, AProgramsMessageWrittenInPiecesReachesStandardErrorWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(checkMessagesWrittenInPiecesStayWhole()), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogTest, StandardErrorLinesCarryTheTimeOfEachRecordAndEscapeEveryLineBreak) {
    if (::access("/run/systemd/journal/socket", F_OK) == 0) GTEST_SKIP() << "journald is reachable here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(checkStandardErrorLines()), ::testing::ExitedWithCode(0), "");
}

namespace {

// A record a library thread took the sink for just before the test removed it: the test's
// objects the sink writes into must outlive that call.
TEST(LogSinkTest, ReplacingASinkWaitsForACallStillInsideIt) {
    // Atomic because the writer thread sets them while this one reads them.
    std::atomic<bool> entered{false}, finished{false};
    setSinkForTesting([&](const Record&) {
        entered = true;
        // Long enough that a call which didn't wait would return with `finished` still false, and
        // far below the two seconds after which waiting is given up.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        finished = true;
    });
    std::thread writer([] { Handle("sub", "cat").notice("from another thread"); });
    while (!entered) std::this_thread::yield();
    // Reached only once the writer is known to be inside the sink, so the call has something to
    // wait for.
    setSinkForTesting(nullptr);
    EXPECT_TRUE(finished) << "the sink was let go while a thread was still inside it";
    // Joined after the check: joining first would itself wait for the sink to finish, and the test
    // would pass whatever the call above did.
    writer.join();
}

}  // namespace
