/*
 * Drives a DatabaseHandle against real files in a temporary directory and checks both its answers
 * and the bytes it leaves on disk. A list file is a 72-byte header followed by the sorted rules,
 * joined by line feeds. The handle answers through callbacks, so the fixture's helpers start a
 * call, run the test scheduler until it is idle and return what arrived. An update carries the
 * checksum of the whole rule text it should lead to, not of the rules it adds. The last test
 * covers FileOutputStream by itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Cloakwise/SHA256.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Listkeeper/DatabaseHandle.h"
#include "Listkeeper/FileOutputStream.h"

namespace {

using Backend::DatabaseHandle;
using Backend::DatabaseHeader;
using Backend::DatabaseUpdate;
using Backend::RemoteList;
namespace fs = std::filesystem;
using outside::dispatch::Queue;
using outside::dispatch::TestScheduler;

// A file that cannot be opened reads as an empty string. Callers that take substr(72) of the
// result need at least a full header there, as substr throws when the start lies past the end.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::fstream::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell pipeline and returns its standard output.
std::string run(const std::string& command) {
    // Stays empty when the pipe cannot be opened, so an empty result does not prove that the
    // command ran.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

class DatabaseHandleTest : public ::testing::Test {
protected:
    // Members are initialized in the order of their declaration, and the initializer of `handle`
    // calls makeHandle, which uses the scheduler, the reply queue and the path. `handle` therefore
    // has to stay last; it is also destroyed first, while the directory still exists.
    TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::QueuePtr replyQueue = Queue::makeSerial("test.reply");
    fs::path path = dir / "QUERY_PARAM.uqlist";
    std::unique_ptr<DatabaseHandle> handle = makeHandle();

    // Running the scheduler lets the work queued by the creation finish before a test uses the
    // handle. Tests also call this to reopen a file as a new run of the service would.
    std::unique_ptr<DatabaseHandle> makeHandle() {
        auto h = DatabaseHandle::create(path.string(), replyQueue, RemoteList::QUERY_PARAM);
        scheduler.runUntilIdle();
        return h;
    }

    // A callback that does not arrive fails the test but still returns an empty T, so the caller
    // goes on and may report further failures.
    template <typename T, typename Start>
    T await(Start start) {
        std::optional<T> result;
        // The callback writes to a local by reference, so it has to run before this function
        // returns; the scheduler run below sees to that.
        start([&](auto&& value) { result.emplace(std::move(value)); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(result) << "no callback";
        return result ? std::move(*result) : T{};
    }

    // The update is moved away, so a test that needs its header later copies it first.
    bool apply(DatabaseUpdate update) {
        return await<bool>([&](auto cb) { handle->apply(std::move(update), cb); });
    }
    std::vector<std::string> rules() {
        return await<std::vector<std::string>>([&](auto cb) { handle->loadRules(cb); });
    }
    std::optional<DatabaseHeader> header() {
        return await<std::optional<DatabaseHeader>>([&](auto cb) { handle->getHeader(cb); });
    }
    std::shared_ptr<Platform::SharedMemory> data() {
        return await<std::shared_ptr<Platform::SharedMemory>>([&](auto cb) { handle->getData(cb); });
    }

    // `ruleText` is the complete text expected after the update, in sorted order, since its digest
    // becomes the checksum. The state byte tells versions apart: an update with the byte already
    // stored takes the path that rewrites the header only.
    static DatabaseUpdate makeUpdate(std::uint8_t stateByte, const std::string& ruleText,
                                     RemoteList list = RemoteList::QUERY_PARAM) {
        DatabaseHeader header;
        header.remoteList = static_cast<std::uint8_t>(list);
        header.state.fill(stateByte);
        header.checksum = Platform::computeSHA256(std::string_view(ruleText));
        header.expiry = 1000;
        return DatabaseUpdate(header);
    }
};

TEST_F(DatabaseHandleTest, WritesSortedRulesBehindTheHeader) {
    auto update = makeUpdate(1, "a\nb\nc");
    // Appended out of order, so the sorted file shows that the handle does the sorting.
    for (const char* r : {"b", "a", "c"}) ASSERT_TRUE(update.appendNewRule(r));
    DatabaseHeader expected = update.header;
    ASSERT_TRUE(apply(std::move(update)));

    std::string file = readFile(path);
    // Three letters and two separators make the 5 bytes after the header; no line feed follows the
    // last rule.
    ASSERT_EQ(file.size(), 72u + 5u);
    EXPECT_EQ(file.substr(72), "a\nb\nc");
    auto headerBytes = expected.bytes();
    EXPECT_EQ(file.substr(0, 72), std::string(headerBytes.begin(), headerBytes.end()));
    EXPECT_EQ(rules(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(header(), expected);
    auto memory = data();
    ASSERT_TRUE(memory);
    // The mapping covers the whole file, header included, not just the rules.
    EXPECT_EQ(Platform::toStringView(memory->view()), file);
    EXPECT_FALSE(fs::exists(handle->temporaryPath()));

    // A new handle (a new run of the service) maps what the last one installed.
    handle = makeHandle();
    EXPECT_EQ(rules(), (std::vector<std::string>{"a", "b", "c"}));
}

// The differential update is checked against coreutils: `LC_ALL=C sort` orders the rules and
// `sha256sum` hashes the rule text, independently of our code.
TEST_F(DatabaseHandleTest, DifferentialUpdateMatchesSortAndSha256sum) {
    std::vector<std::string> stored;
    // 7919 and 1000 share no factor, so the 300 numbers are distinct, and they come out of order:
    // 0, 919, 838 and so on. Every third rule, starting with the first, also gets capitals, spaces
    // and a slash.
    for (int i = 0; i < 300; ++i) stored.push_back("param" + std::to_string((i * 7919) % 1000) + (i % 3 ? "" : " Example.com /Path"));
    // These tell byte order from a language's order: "Gclid" sorts before "_ga", which sorts
    // before "fbclid", and the rule starting with byte 0xC3 comes after "zz top". A comparison of
    // signed characters would put that one first.
    std::vector<std::string> added = {"utm_source", "fbclid", "Gclid", "\xc3\xa9t\xc3\xa9", "zz top", "param1", "_ga"};

    auto sortAndHash = [&](const std::vector<std::string>& rules) {
        fs::path input = dir / "input.txt";
        {
            // The inner block closes the stream, so the file is complete before sort reads it.
            std::ofstream out(input, std::fstream::binary);
            for (const auto& r : rules) out << r << '\n';
        }
        std::string sorted = run("LC_ALL=C sort " + input.string());
        sorted.pop_back();  // sort ends with a line feed; a list file does not
        // The unnamed stream is closed at the end of this statement, before sha256sum opens the
        // file.
        std::ofstream(dir / "sorted.txt", std::fstream::binary) << sorted;
        // sha256sum prints 64 hex digits and then the file name; only the digits are kept.
        std::string digest = run("sha256sum " + (dir / "sorted.txt").string()).substr(0, 64);
        return std::make_pair(sorted, digest);
    };

    auto [fullText, fullDigest] = sortAndHash(stored);
    auto full = makeUpdate(1, "");
    auto fullBytes = outside::hexDecode(fullDigest);
    ASSERT_TRUE(fullBytes);
    // Replaces the digest makeUpdate computed, so the checksum the handle must meet comes from
    // sha256sum and not from the code under test.
    std::copy(fullBytes->begin(), fullBytes->end(), full.header.checksum.begin());
    for (const auto& r : stored) ASSERT_TRUE(full.appendNewRule(r));
    ASSERT_TRUE(apply(std::move(full)));
    EXPECT_EQ(readFile(path).substr(72), fullText);

    // Remove every fifth stored rule by its position in the stored (sorted) list, add others.
    std::vector<std::string> current = rules();
    auto diff = makeUpdate(2, "");
    std::vector<std::string> expected;
    // Positions from rules() match those in the file only because no rule here is empty or starts
    // with "#". Positions 0, 5 up to 295 are removed: 60 of 300 go, 240 stay, and the 7 additions
    // make 247.
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (i % 5 == 0)
            diff.appendIndexToRemove(static_cast<std::uint32_t>(i));
        else
            expected.push_back(current[i]);
    }
    for (const auto& r : added) {
        ASSERT_TRUE(diff.appendNewRule(r));
        expected.push_back(r);
    }
    auto [diffText, diffDigest] = sortAndHash(expected);
    auto diffBytes = outside::hexDecode(diffDigest);
    ASSERT_TRUE(diffBytes);
    std::copy(diffBytes->begin(), diffBytes->end(), diff.header.checksum.begin());
    ASSERT_TRUE(apply(std::move(diff)));
    EXPECT_EQ(readFile(path).substr(72), diffText);
    // Also ties the project's own SHA-256 to the digest sha256sum gave.
    EXPECT_EQ(Platform::description(header()->checksum), Platform::description(Platform::computeSHA256(std::string_view(diffText))));
}

// Empty rules and rules that begin with "#" are the list server's rules too: they are written
// as lines, skipped by readers of rules, and counted by the positions of later updates.
TEST_F(DatabaseHandleTest, EmptyAndCommentRulesKeepTheServersPositions) {
    auto full = makeUpdate(1, "\n#note\na\nb");
    for (const char* r : {"b", "", "a", "#note"}) ASSERT_TRUE(full.appendNewRule(r));
    ASSERT_TRUE(apply(std::move(full)));
    EXPECT_EQ(readFile(path).substr(72), "\n#note\na\nb");
    EXPECT_EQ(rules(), (std::vector<std::string>{"a", "b"}));

    auto diff = makeUpdate(2, "\n#note\na\nc");  // position 3 is "b" in the server's list
    // The file's lines are 0 the empty rule, 1 "#note", 2 "a" and 3 "b", while rules() returns "a"
    // and "b" alone. A position counted in that shorter list would name a different line.
    diff.appendIndexToRemove(3);
    ASSERT_TRUE(diff.appendNewRule("c"));
    ASSERT_TRUE(apply(std::move(diff)));
    EXPECT_EQ(readFile(path).substr(72), "\n#note\na\nc");
    EXPECT_EQ(rules(), (std::vector<std::string>{"a", "c"}));
}

// An empty rule text is no rule or one empty rule; the update's positions and checksum tell.
TEST_F(DatabaseHandleTest, AnEmptyRuleTextIsReadAsTheUpdateFindsIt) {
    struct Case {
        const char* name;
        std::vector<std::string> stored;  // as the server sent them; each stores an empty text
        std::vector<std::uint32_t> removed;
        std::vector<std::string> added;
        bool applies;
        std::string text;
    } cases[] = {
        {"no rule, an addition", {}, {}, {"a"}, true, "a"},
        {"one empty rule, an addition", {""}, {}, {"a"}, true, "\na"},
        {"one empty rule, removed", {""}, {0}, {"a"}, true, "a"},
        {"no rule, position 1", {}, {1}, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row a fresh start. The first row has no file to remove, so the answer is not
        // checked.
        await<bool>([&](auto cb) { handle->unlink(cb); });
        auto first = makeUpdate(1, "");
        for (const auto& r : c.stored) ASSERT_TRUE(first.appendNewRule(r));
        ASSERT_TRUE(apply(std::move(first)));
        // No rule and one empty rule both leave a bare header, so the file alone cannot tell them
        // apart.
        ASSERT_EQ(fs::file_size(path), 72u);
        // The checksum settles the reading: adding "a" to no rule gives "a", adding it to one
        // empty rule gives "\na". In the third row, removing position 0 makes sense only if there
        // is an empty rule. Position 1 is out of range either way, so the last row is refused.
        auto next = makeUpdate(2, c.text);
        for (auto i : c.removed) next.appendIndexToRemove(i);
        for (const auto& r : c.added) ASSERT_TRUE(next.appendNewRule(r));
        EXPECT_EQ(apply(std::move(next)), c.applies);
        EXPECT_EQ(readFile(path).substr(72), c.text);
        // A refused update leaves the first header in place, with its state byte 1.
        EXPECT_EQ(header()->state[0], c.applies ? 2 : 1);
    }
}

TEST_F(DatabaseHandleTest, ChecksumMismatchRemovesBothFiles) {
    auto good = makeUpdate(1, "a");
    ASSERT_TRUE(good.appendNewRule("a"));
    ASSERT_TRUE(apply(std::move(good)));
    // A leftover from an interrupted write; it has to be gone afterwards as well.
    std::ofstream(handle->temporaryPath()) << "left over";

    // Adding "b" to the stored "a" leads to "a\nb", whose digest is not the one in this header.
    // The installed list is given up too, and the handle then answers as if nothing had been
    // stored.
    auto bad = makeUpdate(2, "not what is written");
    ASSERT_TRUE(bad.appendNewRule("b"));
    EXPECT_FALSE(apply(std::move(bad)));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(handle->temporaryPath()));
    EXPECT_FALSE(data());
    EXPECT_FALSE(header());
}

TEST_F(DatabaseHandleTest, SameStateRewritesOnlyTheHeader) {
    auto first = makeUpdate(1, "a");
    ASSERT_TRUE(first.appendNewRule("a"));
    ASSERT_TRUE(apply(std::move(first)));
    std::string before = readFile(path);

    auto later = makeUpdate(1, "a");
    later.header.expiry = 2000;
    ASSERT_TRUE(later.appendNewRule("ignored"));  // rule changes are not looked at
    EXPECT_TRUE(apply(std::move(later)));
    std::string after = readFile(path);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Bytes 48 to 55 are the header's expiry, the one field in which the two updates differ.
        if (i < 48 || i > 55) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_EQ(header()->expiry, 2000);

    // The same state with another checksum contradicts the stored header. The update is refused
    // and the file kept, unlike a mismatch found after writing new rules, which removes it.
    auto inconsistent = makeUpdate(1, "other");
    EXPECT_FALSE(apply(std::move(inconsistent)));
    EXPECT_EQ(readFile(path), after);
}

TEST_F(DatabaseHandleTest, RefusedUpdatesLeaveTheFile) {
    auto first = makeUpdate(1, "a\nb");
    ASSERT_TRUE(first.appendNewRule("a"));
    ASSERT_TRUE(first.appendNewRule("b"));
    ASSERT_TRUE(apply(std::move(first)));
    std::string before = readFile(path);

    // Two rules are stored, at positions 0 and 1, so 2 is the first position past the end.
    auto outOfRange = makeUpdate(2, "a");
    outOfRange.appendIndexToRemove(2);
    EXPECT_FALSE(apply(std::move(outOfRange)));
    // The header names URL_FILTER while the handle was created for QUERY_PARAM, which is enough to
    // refuse it even though its checksum matches the stored rules.
    auto otherList = makeUpdate(3, "a\nb", RemoteList::URL_FILTER);
    EXPECT_FALSE(apply(std::move(otherList)));
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(rules(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DatabaseHandleTest, EmptyListIsAHeaderOnlyFile) {
    auto empty = makeUpdate(1, "");
    ASSERT_TRUE(apply(std::move(empty)));
    EXPECT_EQ(fs::file_size(path), 72u);
    // The header is what tells an empty list from one that is absent; both have no rules.
    EXPECT_TRUE(header());
    EXPECT_TRUE(rules().empty());
    auto memory = data();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->length(), 72u);
}

TEST_F(DatabaseHandleTest, FilesThatAreNotThisListReadAsNothing) {
    // Too short for a header.
    std::ofstream(path) << "short";
    // The file was changed behind the handle's back, so a new one is made to meet it at its start.
    handle = makeHandle();
    EXPECT_FALSE(header());
    EXPECT_TRUE(rules().empty());

    // A header naming another list.
    DatabaseHeader other;
    // The file is long enough this time; only the list named in the header is wrong.
    other.remoteList = static_cast<std::uint8_t>(RemoteList::URL_FILTER);
    auto bytes = other.bytes();
    std::ofstream(path, std::fstream::binary | std::fstream::trunc) << std::string(bytes.begin(), bytes.end()) << "rule";
    handle = makeHandle();
    EXPECT_FALSE(header());
    EXPECT_TRUE(rules().empty());
    EXPECT_FALSE(data());

    // An update to an empty list applies over it.
    auto update = makeUpdate(1, "x");
    ASSERT_TRUE(update.appendNewRule("x"));
    EXPECT_TRUE(apply(std::move(update)));
    // The text "rule" from the foreign file is not carried over into the new list.
    EXPECT_EQ(rules(), (std::vector<std::string>{"x"}));
}

TEST_F(DatabaseHandleTest, UnlinkAnswersWhetherTheFileWasThere) {
    auto update = makeUpdate(1, "a");
    ASSERT_TRUE(update.appendNewRule("a"));
    ASSERT_TRUE(apply(std::move(update)));
    // Taken before the unlink, because a mapping keeps the bytes of a removed file readable until
    // it is unmapped.
    auto held = data();
    EXPECT_TRUE(await<bool>([&](auto cb) { handle->unlink(cb); }));
    // The second call finds no file, which is an answer of false.
    EXPECT_FALSE(await<bool>([&](auto cb) { handle->unlink(cb); }));
    EXPECT_FALSE(data());
    // A reader that held the mapping still reads the old bytes.
    EXPECT_EQ(Platform::toStringView(held->view()).substr(72), "a");
}

TEST_F(DatabaseHandleTest, ReadsAreAnsweredInQueueOrder) {
    auto update = makeUpdate(1, "a");
    ASSERT_TRUE(update.appendNewRule("a"));
    std::shared_ptr<Platform::SharedMemory> seen;
    // Neither call is run yet when the next is queued, so getData has to see the result of an
    // apply that was still waiting: 72 header bytes and "a" make 73. The null callback shows that
    // an apply may go unanswered.
    handle->apply(std::move(update), nullptr);
    handle->getData([&](auto&& memory) { seen = memory; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->length(), 73u);
}

TEST_F(DatabaseHandleTest, TheMappedViewIsTheMappingHandedOut) {
    EXPECT_TRUE(handle->mappedArrayView().empty());
    auto update = makeUpdate(1, "a\nb");
    for (const char* r : {"b", "a"}) ASSERT_TRUE(update.appendNewRule(r));
    ASSERT_TRUE(apply(std::move(update)));
    // Answers directly, without a callback, so the update has to be finished first; apply has
    // waited for it.
    auto held = handle->dataWithoutPendingUpdates();
    ASSERT_TRUE(held);
    auto view = handle->mappedArrayView();
    // Equal addresses show one shared mapping; a second mapping of the same file would pass a
    // comparison of the bytes but not this one.
    EXPECT_EQ(view.data, held->address());
    EXPECT_EQ(Platform::toStringView(view), readFile(path));
    EXPECT_TRUE(await<bool>([&](auto cb) { handle->unlink(cb); }));
    EXPECT_TRUE(handle->mappedArrayView().empty());
}

// A failed write names the rule it was writing, by that rule's length, and leaves the
// installed list as it was.
TEST_F(DatabaseHandleTest, AFailedRuleWriteNamesThatRule) {
    // On Linux, writes to /dev/full fail with "no space left on device".
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto first = makeUpdate(1, "a");
    ASSERT_TRUE(first.appendNewRule("a"));
    ASSERT_TRUE(apply(std::move(first)));
    const std::string before = readFile(path);

    std::vector<std::string> errors;
    // The sink refers to the local `errors`, so it is taken out again as soon as the update has
    // been applied.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    // The handle writes to its temporary path first, so the link sends that output to the full
    // device while the installed file stays out of reach.
    fs::create_symlink("/dev/full", handle->temporaryPath());
    // Larger than any stream buffer: writing it reaches the device at once.
    const std::string big(1u << 20, 'b');
    const std::string text = "a\n" + big;
    auto update = makeUpdate(2, text);
    ASSERT_TRUE(update.appendNewRule("a"));
    ASSERT_TRUE(update.appendNewRule(big));
    EXPECT_FALSE(apply(std::move(update)));
    outside::log::setSinkForTesting(nullptr);

    ASSERT_EQ(errors.size(), 1u);
    // A search backwards from position 0 can match only at the start, so this tests the prefix and
    // leaves the system's error text open. 1048576 is 1 << 20, the length of `big`; naming "a"
    // instead would give 1 byte.
    EXPECT_EQ(errors[0].rfind("Failed to write line (1048576 bytes): ", 0), 0u) << errors[0];
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(rules(), (std::vector<std::string>{"a"}));
}

// Rules too short for any one to reach the device alone: the write that meets the full device
// is one rule or one separator, and the log names that one, never a run of lines.
TEST_F(DatabaseHandleTest, AFailedWriteOfShortRulesNamesTheRuleOrTheSeparator) {
    ASSERT_TRUE(fs::exists("/dev/full"));
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    fs::create_symlink("/dev/full", handle->temporaryPath());
    // The checksum plays no part here, as the write fails before the text is complete.
    auto update = makeUpdate(2, "");
    // With 3 bytes a rule and a separator between rules, this comes to 799,999 bytes, so a stream
    // buffer fills and reaches the device long before the end.
    for (int i = 0; i < 200'000; ++i) ASSERT_TRUE(update.appendNewRule("abc"));
    EXPECT_FALSE(apply(std::move(update)));
    outside::log::setSinkForTesting(nullptr);

    ASSERT_EQ(errors.size(), 1u);
    // Where the buffer happens to fill decides whether a rule or a separator meets the error, so
    // either is accepted.
    const bool rule = errors[0].rfind("Failed to write line (3 bytes): ", 0) == 0;
    const bool separator = errors[0].rfind("Failed to write line separator: ", 0) == 0;
    EXPECT_TRUE(rule || separator) << errors[0];
    // No list was installed before, and a failed write must not leave one.
    EXPECT_FALSE(fs::exists(path));
}

TEST(FileOutputStream, WritesBigEndianAndChecksOffsets) {
    outside::testing::TemporaryDirectory dir;
    Platform::FileOutputStream stream((dir / "out").string());
    // These calls return a std::error_code, which tests true on failure, so ASSERT_FALSE here
    // means success.
    ASSERT_FALSE(stream.open("w+"));
    ASSERT_FALSE(stream.writeUInt32(0x01020304));
    ASSERT_FALSE(stream.writeUInt64(0x05060708090A0B0Cull));
    ASSERT_FALSE(stream.writeUInt8(0x0D));
    std::uint32_t offset = 0;
    ASSERT_FALSE(stream.getOffset32(offset));
    // 4, 8 and 1 bytes have been written, 13 in all.
    EXPECT_EQ(offset, 13u);
    // 0x100000000 is one more than the largest 32-bit offset. The seek itself succeeds; only
    // reporting the position in 32 bits fails.
    ASSERT_FALSE(stream.seek(0x100000000ull));
    EXPECT_EQ(stream.getOffset32(offset), std::make_error_code(std::errc::result_out_of_range));
    // Nothing was written at the far offset, so the file keeps its 13 bytes.
    ASSERT_FALSE(stream.seek(13));
    ASSERT_FALSE(stream.close());
    EXPECT_EQ(readFile(dir / "out"), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D", 13));

    // Mode "r+" opens an existing file and creates none; here even the parent directory is absent.
    Platform::FileOutputStream missing((dir / "no/such/dir").string());
    EXPECT_EQ(missing.open("r+"), std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
