/*
 * Writes generated breach lists to disk, opens them with KRTBreachedPasswordList and checks the
 * counts its lookups return. The listed passwords are hashed together with made-up fillers,
 * sorted, written with a chosen line ending and then looked up by password or directly by digest.
 * A file that is not such a list must be refused when it is opened or, if the damage lies past the
 * first line, by the lookup that meets it. A password that is merely absent is a successful lookup
 * with the count 0, so the tests keep that apart from an error.
 */
#include "Outside/Marrowin/PasswordWarnings/KRTBreachedPasswordList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Crypto/Sha1.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

std::string upperHexSha1(std::string_view password) {
    auto hex = outside::hexEncode(outside::crypto::sha1(outside::crypto::asBytes(password)));
    // Upper-casing here gives the same text whichever case hexEncode yields.
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return hex;
}

struct Listed {
    std::string password;
    std::uint64_t count;
};

// A generated sample in the published form: the listed passwords among `fillers` made-up
// ones (so the search takes many steps), sorted by hash.
std::vector<std::string> sampleLines(const std::vector<Listed>& listed, int fillers) {
    std::vector<std::string> lines;
    for (const auto& l : listed) lines.push_back(upperHexSha1(l.password) + ":" + std::to_string(l.count));
    // Counts run from 1 to 97 and start over: filler-0 gets 1, filler-4 gets 5 and filler-97 gets
    // 1 again.
    for (int i = 0; i < fillers; ++i) lines.push_back(upperHexSha1("filler-" + std::to_string(i)) + ":" + std::to_string(i % 97 + 1));
    // Each line starts with a hash of 40 digits, so plain text order is also hash order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines, std::string_view ending,
                bool finalEnding = true) {
    // Binary mode keeps the chosen line ending byte for byte, and truncation lets a test write the
    // same path again without remains of the previous content.
    std::ofstream out(path, std::ofstream::binary | std::ofstream::trunc);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << lines[i];
        if (i + 1 < lines.size() || finalEnding) out << ending;
    }
}

const std::vector<Listed> kListed = {{"123456", 37359195}, {"hunter2", 17}, {"Tr0ub4dor&3", 2}, {"correct horse battery staple", 1}};

// A failed lookup is recorded as a test failure and returns the largest 64-bit value, so it cannot
// pass for the 0 of an unlisted password.
std::uint64_t occurrences(const KRTBreachedPasswordList& list, std::string_view password) {
    auto r = list.occurrencesOfPassword(password);
    EXPECT_TRUE(r) << (r ? "" : r.error().debugDescription());
    return r ? *r : ~std::uint64_t{0};
}

}  // namespace

TEST(KRTBreachedPasswordList, FindsEveryListedPasswordWithItsCountAndNoOther) {
    outside::testing::TemporaryDirectory dir;
    struct Layout {
        const char* what;
        std::string_view ending;
        bool finalEnding;
        int fillers;
    };
    const Layout layouts[] = {
        {"newlines", "\n", true, 3000},
        {"carriage returns and newlines", "\r\n", true, 3000},
        {"no line end after the last line", "\n", false, 3000},
        {"a list shorter than one read", "\n", true, 5},
    };
    for (const auto& layout : layouts) {
        auto lines = sampleLines(kListed, layout.fillers);
        writeLines(dir / "list.txt", lines, layout.ending, layout.finalEnding);
        auto list = KRTBreachedPasswordList::open(dir / "list.txt");
        ASSERT_TRUE(list) << layout.what;
        for (const auto& l : kListed) EXPECT_EQ(occurrences(**list, l.password), l.count) << layout.what << ": " << l.password;
        EXPECT_EQ(occurrences(**list, "filler-0"), 1u) << layout.what;
        // filler-4 is present even in the shortest layout, whose five fillers are numbered 0 to 4.
        EXPECT_EQ(occurrences(**list, "filler-4"), 5u) << layout.what;
        for (const char* absent : {"", "hunter3", "Unlisted-Pass-1"}) EXPECT_EQ(occurrences(**list, absent), 0u) << layout.what << ": " << absent;
    }
}

TEST(KRTBreachedPasswordList, FindsTheFirstAndLastLinesAndReadsLowerCaseHashes) {
    outside::testing::TemporaryDirectory dir;
    auto lines = sampleLines(kListed, 3000);
    // Digests of the first and last lines, looked up directly.
    auto digestOf = [](const std::string& line) {
        KRTBreachedPasswordList::Digest d{};
        // The 40 hexadecimal digits before the colon decode to the 20 bytes of a SHA-1 digest.
        auto bytes = *outside::hexDecode(std::string_view(line).substr(0, 40));
        std::copy(bytes.begin(), bytes.end(), d.begin());
        return d;
    };
    const auto first = digestOf(lines.front()), last = digestOf(lines.back());
    // Lower-casing keeps the lines sorted, because the digits 0 to 9 come before the letters in
    // either case.
    for (auto& line : lines) std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    writeLines(dir / "list.txt", lines, "\n");
    auto list = KRTBreachedPasswordList::open(dir / "list.txt");
    ASSERT_TRUE(list);
    EXPECT_GT(*(*list)->occurrencesOfDigest(first), 0u);
    EXPECT_GT(*(*list)->occurrencesOfDigest(last), 0u);
    EXPECT_EQ(occurrences(**list, "hunter2"), 17u);
    // These two digests sort before and after the sample's hashes, so the searches run off either
    // end of the list and must still answer 0.
    KRTBreachedPasswordList::Digest below{}, above{};
    above.fill(0xff);
    EXPECT_EQ(*(*list)->occurrencesOfDigest(below), 0u);
    EXPECT_EQ(*(*list)->occurrencesOfDigest(above), 0u);
}

TEST(KRTBreachedPasswordList, AnEmptyFileListsNothing) {
    outside::testing::TemporaryDirectory dir;
    // With no lines nothing is written, so the file exists with zero bytes and, unlike a missing
    // one, opens.
    writeLines(dir / "empty.txt", {}, "\n");
    auto list = KRTBreachedPasswordList::open(dir / "empty.txt");
    ASSERT_TRUE(list);
    EXPECT_EQ(occurrences(**list, "123456"), 0u);
}

TEST(KRTBreachedPasswordList, RefusesWhatIsNotAListInsteadOfFindingNothing) {
    outside::testing::TemporaryDirectory dir;
    const auto notList = KRTBreachedPasswordListErrorCode::MalformedLine;
    // Trouble with the path itself is reported as a POSIX error, while bad content has the list's
    // own error domain.
    EXPECT_TRUE(KRTBreachedPasswordList::open(dir / "missing.txt").error().is(outside::kPOSIXErrorDomain, ENOENT));
    EXPECT_TRUE(KRTBreachedPasswordList::open(dir.path()).error().is(outside::kPOSIXErrorDomain, EISDIR));
    // The first five texts have no hash, no colon, a hash of 39 digits, no count, and a count too
    // large for 64 bits.
    for (const char* text : {"not a list\n", "7C4A8D09CA3762AF61E59520943DC26494F8941B\n", "7C4A8D09CA3762AF61E59520943DC26494F8941:5\n",
                             "7C4A8D09CA3762AF61E59520943DC26494F8941B:\n", "7C4A8D09CA3762AF61E59520943DC26494F8941B:99999999999999999999\n",
                             // A digit just outside the ranges of hexadecimal digits, or not ASCII.
                             "7C4A8D09CA3762AF61E59520943DC26494F8941G:5\n", "7C4A8D09CA3762AF61E59520943DC26494F8941g:5\n",
                             "/C4A8D09CA3762AF61E59520943DC26494F8941B:5\n", "7C4A8D09CA3762AF61E59520943DC26494F8941@:5\n",
                             "7C4A8D09CA3762AF61E59520943DC26494F8941`:5\n", "7C4A8D09CA3762AF61E59520943DC26494F894\xC3\x81:5\n"}) {
        writeLines(dir / "bad.txt", {text}, "");
        auto list = KRTBreachedPasswordList::open(dir / "bad.txt");
        ASSERT_FALSE(list) << text;
        EXPECT_TRUE(list.error().is(KRTBreachedPasswordListErrorDomain, static_cast<std::int64_t>(notList))) << text;
    }

    // Damage past the first line shows when a search reaches it.
    auto lines = sampleLines(kListed, 3000);
    for (std::size_t i = 1; i < lines.size(); ++i) lines[i] = "damaged line " + std::to_string(i);
    writeLines(dir / "damaged.txt", lines, "\n");
    auto list = KRTBreachedPasswordList::open(dir / "damaged.txt");
    ASSERT_TRUE(list);
    auto r = (*list)->occurrencesOfPassword("hunter2");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(KRTBreachedPasswordListErrorDomain, static_cast<std::int64_t>(notList)));
}
