/*
 * Tests AES-GCM sealing and opening against fixed vectors, altered input, wrong key lengths, a
 * fork and concurrent threads. The tests rely on one box layout: a 12-byte nonce, the ciphertext,
 * then a 16-byte tag. The fixed vectors check opening, and sealing is then checked by opening what
 * it made. Refusals are matched by error code, which separates a wrong argument from a box that
 * fails authentication.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Crypto/AesGcm.h"
#include "Outside/Crypto/CryptoError.h"
#include "Outside/Crypto/Tests/TestBytes.h"

using namespace outside::crypto;
using outside::Data;
using test::fromHex;
using test::toHex;

namespace {

// Compares the domain as well as the number, so an equal code from another domain does not pass.
bool isCode(const outside::Error& e, CryptoErrorCode code) {
    return e.is(kErrorDomain, static_cast<std::int64_t>(code));
}

// The published GCM test cases 13 to 16 (256-bit keys), laid out as sealed boxes.
struct KnownAnswer {
    const char* name;
    // The fields from here to the tag are hex text; an empty string stands for no bytes.
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* aad;
    const char* ciphertext;
    const char* tag;
};

const KnownAnswer kKnownAnswers[] = {
    {"zero key, nothing sealed", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"zero key, one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"with additional data", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de"
     "657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7"
     "a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
    {"four whole blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de"
     "657ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7"
     "a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

// Joins the hex parts in box order before decoding, so an empty ciphertext simply leaves the nonce
// followed by the tag.
Data boxOf(const KnownAnswer& k) {
    return fromHex(std::string(k.nonce) + k.ciphertext + k.tag);
}

}  // namespace

// Only opening can be compared with fixed vectors, since seal() takes no nonce from its caller and
// its output differs on each call.
TEST(AesGcm, OpensKnownAnswerBoxes) {
    for (const auto& k : kKnownAnswers) {
        SCOPED_TRACE(k.name);
        auto opened = AesGcm::open(fromHex(k.key), boxOf(k), fromHex(k.aad));
        ASSERT_TRUE(opened.ok()) << opened.error().debugDescription();
        EXPECT_EQ(toHex(*opened), k.plaintext);
    }
}

TEST(AesGcm, SealRoundTripsWithFreshNonces) {
    auto key = AesGcm::generateKey();
    ASSERT_TRUE(key.ok());
    const Data plaintext = fromHex("0102030405");
    const Data aad = fromHex("aabb");
    auto a = AesGcm::seal(*key, plaintext, aad);
    auto b = AesGcm::seal(*key, plaintext, aad);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a->size(), plaintext.size() + AesGcm::kOverhead);
    // Key, plaintext and additional data are the same for both boxes, so the first 12 bytes must
    // differ through the nonce alone.
    EXPECT_NE(Data(a->begin(), a->begin() + 12), Data(b->begin(), b->begin() + 12));
    auto opened = AesGcm::open(*key, *a, aad);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(Data(opened->begin(), opened->end()), plaintext);

    // An empty plaintext is valid input: the box is pure overhead, and opening it must succeed
    // with no bytes, not fail.
    auto empty = AesGcm::seal(*key, {});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->size(), AesGcm::kOverhead);
    auto openedEmpty = AesGcm::open(*key, *empty);
    ASSERT_TRUE(openedEmpty.ok());
    EXPECT_TRUE(openedEmpty->empty());
}

// Nonces come from a reserve kept per thread: they must not repeat across its refills, and a
// child made by fork must not hand out the nonces its parent hands out next.
TEST(AesGcm, NoncesNeverRepeatAcrossRefillsOrAFork) {
    auto key = AesGcm::generateKey();
    ASSERT_TRUE(key.ok());
    const auto nonceOf = [&]() {
        auto box = AesGcm::seal(*key, fromHex("00"));
        EXPECT_TRUE(box.ok());
        // A failed seal yields an empty string. In the child, where a failed expectation does not
        // reach the parent's results, this makes the answer shorter than 48 bytes, and the
        // parent's size check catches it.
        return box.ok() ? std::string(box->begin(), box->begin() + 12) : std::string();
    };
    std::set<std::string> seen;
    // The draws run on the thread that forks below, so the child inherits a reserve already in
    // use. That is the state in which a repeat could happen.
    for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(nonceOf()).second) << "a nonce repeated at draw " << i;

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each process closes the pipe end it does not use. Once the parent has closed its write
        // end, a child that dies early shows up as end of file and not as a wait until the
        // deadline.
        close(fds[0]);
        std::string drawn;
        for (int i = 0; i < 4; ++i) drawn += nonceOf();
        const bool written = write(fds[1], drawn.data(), drawn.size()) == static_cast<ssize_t>(drawn.size());
        // _exit leaves at once, without running the exit handlers or flushing the buffered output
        // copied from the parent, and without going on to the remaining tests.
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    // Drawn after the fork, so both processes continue from the same inherited state and would
    // produce equal nonces if the child kept using it.
    std::set<std::string> parents;
    for (int i = 0; i < 4; ++i) parents.insert(nonceOf());
    std::string fromChild;
    char buffer[64];
    pollfd watch{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Four nonces of 12 bytes make 48. A read may return fewer, so the loop collects them; poll
    // wakes at least once a second to let the 30-second deadline be checked.
    while (fromChild.size() < 48 && std::chrono::steady_clock::now() < deadline) {
        if (poll(&watch, 1, 1000) <= 0) continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        fromChild.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child without blocking for ever: up to 300 tries, 100 ms apart, or about 30
    // seconds. It runs before the assertion below, which would leave the test early.
    for (int i = 0; i < 300 && waitpid(child, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(fromChild.size(), 48u) << "the child did not answer";
    // Cuts the answer back into nonces at offsets 0, 12, 24 and 36.
    for (std::size_t i = 0; i < 48; i += 12) {
        const auto nonce = fromChild.substr(i, 12);
        EXPECT_FALSE(parents.count(nonce)) << "the child handed out a nonce its parent handed out too";
        EXPECT_FALSE(seen.count(nonce)) << "the child repeated a nonce drawn before the fork";
    }
}

TEST(AesGcm, RefusesAnyTampering) {
    // The vector with additional data is used because its key, nonce, ciphertext, additional data
    // and tag are all non-empty, so each can be altered.
    const auto& k = kKnownAnswers[2];
    const Data key = fromHex(k.key);
    const Data aad = fromHex(k.aad);
    struct Tamper {
        const char* name;
        // Each change works in place on copies of the box, the additional data and the key, in
        // that order.
        std::function<void(Data& box, Data& aad, Data& key)> apply;
    };
    const Tamper tampers[] = {
        {"nonce bit", [](Data& box, Data&, Data&) { box[0] ^= 0x01; }},
        {"last nonce bit", [](Data& box, Data&, Data&) { box[11] ^= 0x80; }},
        {"ciphertext bit", [](Data& box, Data&, Data&) { box[12 + 5] ^= 0x10; }},
        {"last ciphertext bit", [](Data& box, Data&, Data&) { box[box.size() - 17] ^= 0x80; }},
        {"tag bit", [](Data& box, Data&, Data&) { box.back() ^= 0x01; }},
        {"first tag bit", [](Data& box, Data&, Data&) { box[box.size() - 16] ^= 0x01; }},
        {"tag zeroed", [](Data& box, Data&, Data&) { std::fill(box.end() - 16, box.end(), 0); }},
        {"tag of another box", [](Data& box, Data&, Data&) {
             // This is the tag of the last known answer, which has the same key and nonce but
             // other content: a genuine tag must still not fit another message.
             const Data other = fromHex("b094dac5d93471bdec1a502270e3cc6c");
             std::copy(other.begin(), other.end(), box.end() - 16);
         }},
        {"aad bit", [](Data&, Data& a, Data&) { a[3] ^= 0x04; }},
        {"aad dropped", [](Data&, Data& a, Data&) { a.clear(); }},
        {"aad extended", [](Data&, Data& a, Data&) { a.push_back(0); }},
        {"truncated by one", [](Data& box, Data&, Data&) { box.pop_back(); }},
        {"truncated to nonce and tag minus one", [](Data& box, Data&, Data&) { box.resize(27); }},
        {"empty box", [](Data& box, Data&, Data&) { box.clear(); }},
        {"byte appended", [](Data& box, Data&, Data&) { box.push_back(0); }},
        {"other key", [](Data&, Data&, Data& key) { key[31] ^= 0x01; }},
    };
    for (const auto& t : tampers) {
        SCOPED_TRACE(t.name);
        // Fresh copies for each case, so that one change never carries over into the next.
        Data box = boxOf(k);
        Data a = aad;
        Data kk = key;
        t.apply(box, a, kk);
        auto opened = AesGcm::open(kk, box, a);
        ASSERT_FALSE(opened.ok());
        // Boxes too short to hold a nonce and a tag, such as the 27-byte and empty ones, must give
        // the same code as a wrong tag.
        EXPECT_TRUE(isCode(opened.error(), CryptoErrorCode::authenticationFailed)) << opened.error().debugDescription();
    }
}

TEST(AesGcm, RefusesKeysOfOtherLengths) {
    // 16 bytes would be a proper AES-128 key, but only 256-bit keys are accepted; 31 and 33 are
    // the lengths on either side of 32.
    for (std::size_t size : {0u, 16u, 31u, 33u}) {
        SCOPED_TRACE(size);
        auto sealed = AesGcm::seal(Data(size, 1), fromHex("00"));
        ASSERT_FALSE(sealed.ok());
        EXPECT_TRUE(isCode(sealed.error(), CryptoErrorCode::invalidArgument));
        // 40 bytes leave 12 of ciphertext after nonce and tag, so the box length is no reason to
        // refuse and the code must come from the key check.
        auto opened = AesGcm::open(Data(size, 1), Data(40, 0));
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(isCode(opened.error(), CryptoErrorCode::invalidArgument));
    }
}

// Opening reuses one context per thread: a failed box (another key, other additional data, a
// bad tag) must leave nothing behind for the next, and threads must not share state.
TEST(AesGcm, OpensManyBoxesInAnyOrderOnSeveralThreads) {
    const auto keyA = AesGcm::generateKey().value();
    const auto keyB = AesGcm::generateKey().value();
    struct Box {
        // Points at keyA or keyB, which outlive the boxes; openAll also compares this address to
        // pick the other key.
        const SecureBytes* key;
        std::string text;
        Data box;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 40; ++i) {
        // Every third box uses keyB, so neighbouring boxes often need different keys. Text lengths
        // run from 0 to 273 bytes, with the first box empty.
        const auto* key = i % 3 == 0 ? &keyB : &keyA;
        std::string text(static_cast<std::size_t>(i * 7), static_cast<char>('a' + i % 26));
        auto box = AesGcm::seal(*key, asBytes(text), asBytes("group-" + std::to_string(i % 4))).value();
        // The text is moved only after sealing, because asBytes merely views its characters.
        boxes.push_back({key, std::move(text), std::move(box)});
    }
    // Counts failures instead of asserting, so the same function can run on worker threads and
    // hand back one number.
    auto openAll = [&](int round) {
        int failures = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // 7 shares no factor with 40, so each round visits every box exactly once in a
            // scattered order; round 1 starts with boxes 1, 8 and 15.
            const auto& b = boxes[(i * 7 + static_cast<std::size_t>(round)) % boxes.size()];
            const auto& other = b.key == &keyA ? keyB : keyA;
            // The position in the vector recovers the group number used when sealing: box 6 was
            // sealed with group-2.
            const auto aad = "group-" + std::to_string((&b - boxes.data()) % 4);
            // The two opens that must fail come right before the one that must succeed, on the
            // same thread, so any state they left in the reused context would spoil it.
            if (AesGcm::open(other, b.box, asBytes(aad)).ok()) ++failures;
            if (AesGcm::open(*b.key, b.box, asBytes(aad + "x")).ok()) ++failures;
            auto opened = AesGcm::open(*b.key, b.box, asBytes(aad));
            if (!opened.ok() || std::string(opened->begin(), opened->end()) != b.text) ++failures;
        }
        return failures;
    };
    // One pass on the main thread comes first, so a plain reuse error shows up before threads are
    // involved.
    EXPECT_EQ(openAll(0), 0);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // The threads only read the boxes and keys; the atomic counter is the one thing they all
    // write. Rounds 1 to 4 start each thread at a different box.
    for (int t = 1; t <= 4; ++t) threads.emplace_back([&, t] { failures += openAll(t); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}
