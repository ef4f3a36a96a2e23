// Keyed archives of 10,000 small objects (credential-identity sized), encoded each to its own
// archive and decoded back with an allowed-class check, beside the floor in the same run: a
// streaming CBOR writer of the same fields, giving the archive's very bytes with no tree between,
// and a streaming reader of those bytes into the same object (each checking its text's UTF-8,
// which CBOR text must be).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/KeyedArchive.h"

namespace {

// One benchmark iteration handles all of these objects, so the reported time is per 10,000 and the
// item rate is scaled by the same number.
constexpr int kObjects = 10000;

// The field keys are spelled out in four places: the two methods here, streamEncode and
// streamDecode. A new field has to be added to all of them, and to the map count in streamEncode,
// or the byte comparison or the floor's decoding fails.
struct Identity : outside::SecureCoding {
    std::int64_t rowIdentifier = 0, serviceIdentifierType = 0, rank = 0;
    std::string serviceIdentifier, externalRecordIdentifier, user, serviceDisplayName;

    // The same name is used for registration, in the allowed-class list and in both streaming
    // functions, so it has to change everywhere at once.
    std::string_view archiveClassName() const override { return "BenchIdentity"; }
    // The order of these calls does not show in the bytes, as the archive sorts its keys.
    void encodeWithCoder(outside::KeyedArchiver& c) const override {
        c.encodeInt64("rowIdentifier", rowIdentifier);
        c.encodeString("serviceIdentifier", serviceIdentifier);
        c.encodeInt64("serviceIdentifierType", serviceIdentifierType);
        c.encodeString("externalRecordIdentifier", externalRecordIdentifier);
        c.encodeString("user", user);
        c.encodeInt64("rank", rank);
        c.encodeString("serviceDisplayName", serviceDisplayName);
    }
    // The factory registered for the class name. It returns the base type, and the typed
    // unarchiving call gets back to Identity. A string that cannot be had becomes an empty one, so
    // its absence alone does not fail the decoding.
    static std::shared_ptr<outside::SecureCoding> decode(outside::KeyedUnarchiver& c) {
        auto i = std::make_shared<Identity>();
        i->rowIdentifier = c.decodeInt64("rowIdentifier");
        i->serviceIdentifier = c.decodeString("serviceIdentifier").value_or("");
        i->serviceIdentifierType = c.decodeInt64("serviceIdentifierType");
        i->externalRecordIdentifier = c.decodeString("externalRecordIdentifier").value_or("");
        i->user = c.decodeString("user").value_or("");
        i->rank = c.decodeInt64("rank");
        i->serviceDisplayName = c.decodeString("serviceDisplayName").value_or("");
        return i;
    }
};

// Builds the objects once and registers the class in the same step, so a benchmark that unarchives
// must have called this first.
const std::vector<Identity>& identities() {
    static const std::vector<Identity> all = [] {
        outside::KeyedArchive::registerClass("BenchIdentity", Identity::decode);
        std::vector<Identity> v(kObjects);
        for (int n = 0; n < kObjects; ++n) {
            auto& i = v[static_cast<std::size_t>(n)];
            i.rowIdentifier = n;
            i.serviceIdentifier = "https://login" + std::to_string(n) + ".example.com/";
            i.serviceIdentifierType = 1;
            // The multiplier varies the digits and length of the record names: n = 5 gives
            // "record-39595". The largest product, 9999 * 7919 = 79,182,081, still fits an int.
            i.externalRecordIdentifier = "record-" + std::to_string(n * 7919);
            i.user = "user" + std::to_string(n) + "@example.com";
            i.rank = n % 10;
            i.serviceDisplayName = "Example " + std::to_string(n);
        }
        return v;
    }();
    return all;
}

void KeyedArchiveEncode(benchmark::State& state) {
    // Fetched ahead of the loop so that the first call's construction is not timed.
    const auto& all = identities();
    for (auto _ : state) {
        for (const auto& i : all) benchmark::DoNotOptimize(outside::KeyedArchiver::archivedData(i));
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void KeyedArchiveDecode(benchmark::State& state) {
    // The archives are prepared before timing starts, leaving just the decoding inside the loop.
    std::vector<outside::Data> archives;
    for (const auto& i : identities()) archives.push_back(*outside::KeyedArchiver::archivedData(i));
    for (auto _ : state) {
        for (const auto& a : archives) {
            auto r = outside::KeyedUnarchiver::unarchivedObjectOfClasses<Identity>(a, {"BenchIdentity"});
            if (!r) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// A streaming CBOR writer: each head and string goes straight to the output bytes.
class CBORWriter {
public:
    // Keeps a reference, so the vector must outlive the writer.
    explicit CBORWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    // Writes a CBOR item head: the major type in the top three bits, then the number. Below 24 it
    // fits in the same byte, so a map of 7 is 0xa7. Otherwise the low bits say how many bytes
    // follow, so the integer 300 becomes 0x19 0x01 0x2c.
    void head(std::uint8_t major, std::uint64_t n) {
        major = static_cast<std::uint8_t>(major << 5);
        if (n < 24) return out_.push_back(static_cast<std::uint8_t>(major | n));
        // The shortest width that holds the number is chosen. A wider one would still be readable
        // CBOR but would no longer match the archive's bytes.
        int bytes = n <= 0xff ? 1 : n <= 0xffff ? 2 : n <= 0xffffffffu ? 4 : 8;
        out_.push_back(static_cast<std::uint8_t>(major | (bytes == 1 ? 24 : bytes == 2 ? 25 : bytes == 4 ? 26 : 27)));
        for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    // CBOR stores a negative v as -1 - v under major type 1, so -10 is written as 9, giving 0x29.
    // Adding 1 before negating keeps INT64_MIN from overflowing.
    void integer(std::int64_t v) { v < 0 ? head(1, static_cast<std::uint64_t>(-(v + 1))) : head(0, static_cast<std::uint64_t>(v)); }
    // CBOR text is UTF-8: a writer of strings it was given checks them.
    void text(std::string_view s) {
        if (!outside::coding::isValidUTF8(s)) return;
        // The length is in bytes, not characters.
        head(3, s.size());
        out_.insert(out_.end(), s.begin(), s.end());
    }
    // Counts key and value pairs. No end marker is written, so the caller must follow with exactly
    // this many entries.
    void map(std::size_t entries) { head(5, entries); }
    void entry(std::string_view key, std::string_view value) {
        text(key);
        text(value);
    }
    void entry(std::string_view key, std::int64_t value) {
        text(key);
        integer(value);
    }

private:
    std::vector<std::uint8_t>& out_;
};

// The archive's layout written field by field, keys in the order the archive sorts them.
std::vector<std::uint8_t> streamEncode(const Identity& i) {
    std::vector<std::uint8_t> out;
    out.reserve(256);
    CBORWriter w(out);
    // The three entries are $archiver, $top and $version. The counts here are fixed by hand and
    // must follow any change in the layout.
    w.map(3);
    w.entry("$archiver", "outside.KeyedArchive");
    w.text("$top");
    w.map(1);
    w.text("root");
    w.map(2);
    w.entry("$class", "BenchIdentity");
    w.text("$fields");
    w.map(7);
    // This key is 24 bytes long, just past the short form, so its head takes two bytes, 0x78 0x18;
    // the other field keys need one.
    w.entry("externalRecordIdentifier", i.externalRecordIdentifier);
    w.entry("rank", i.rank);
    w.entry("rowIdentifier", i.rowIdentifier);
    w.entry("serviceDisplayName", i.serviceDisplayName);
    w.entry("serviceIdentifier", i.serviceIdentifier);
    w.entry("serviceIdentifierType", i.serviceIdentifierType);
    w.entry("user", i.user);
    // The seventh field has completed the inner maps, so this entry falls to the outermost one.
    w.entry("$version", std::int64_t{1});
    return out;
}

// A streaming CBOR reader of the subset the archive uses (maps, text strings, integers), with
// every head, length, key and text's UTF-8 checked.
class CBORReader {
public:
    // Nothing is copied: the reader and the views it returns point into the input, which must
    // outlive them.
    explicit CBORReader(std::span<const std::uint8_t> in) : p_(in.data()), end_(in.data() + in.size()) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return p_ == end_; }
    // Consumes a head of the expected major type and returns its number. A failure returns 0 and
    // sticks: later calls fail as well, so a caller can make several reads and check ok() once.
    std::uint64_t head(std::uint8_t major) {
        if (!ok_ || p_ == end_ || (*p_ >> 5) != major) return fail();
        const std::uint8_t info = *p_++ & 0x1f;
        if (info < 24) return info;
        // Values 28 to 31 are reserved or mean indefinite length, which this subset does not use.
        if (info > 27) return fail();
        // 24, 25, 26 and 27 stand for 1, 2, 4 and 8 following bytes, most significant first: 0x01
        // 0x2c folds to 1 * 256 + 44 = 300.
        const int bytes = 1 << (info - 24);
        if (end_ - p_ < bytes) return fail();
        std::uint64_t n = 0;
        for (int k = 0; k < bytes; ++k) n = (n << 8) | *p_++;
        return n;
    }
    std::string_view text() {
        const std::uint64_t n = head(3);
        // Compares the length with the bytes left instead of advancing the pointer first, since a
        // huge length could carry it past the buffer.
        if (!ok_ || static_cast<std::uint64_t>(end_ - p_) < n) return fail(), std::string_view();
        std::string_view s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        // CBOR text is UTF-8: checked as any reader of it must.
        if (!outside::coding::isValidUTF8(s)) return fail(), std::string_view();
        return s;
    }
    std::int64_t integer() {
        if (!ok_ || p_ == end_) return static_cast<std::int64_t>(fail());
        // Peeks at the type without consuming it. Anything other than the two integer types is
        // then refused by head, which expects type 0.
        const bool negative = (*p_ >> 5) == 1;
        const std::uint64_t n = head(negative ? 1 : 0);
        // The limit serves both signs: INT64_MAX is the largest positive value, and -1 - INT64_MAX
        // is exactly INT64_MIN.
        if (n > static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(fail());
        return negative ? -1 - static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
    }
    void expect(std::string_view key) {
        // A failed read yields an empty view, which differs from the non-empty keys expected here.
        if (text() != key) fail();
    }

private:
    std::uint64_t fail() {
        ok_ = false;
        return 0;
    }
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool ok_ = true;
};

// Reads the envelope in one fixed order but accepts the fields in any order.
std::optional<Identity> streamDecode(std::span<const std::uint8_t> bytes) {
    CBORReader r(bytes);
    Identity i;
    // A failed head returns 0, so this comparison rejects broken input as well as a wrong count.
    if (r.head(5) != 3) return std::nullopt;
    r.expect("$archiver");
    r.expect("outside.KeyedArchive");
    r.expect("$top");
    if (r.head(5) != 1) return std::nullopt;
    r.expect("root");
    if (r.head(5) != 2) return std::nullopt;
    r.expect("$class");
    r.expect("BenchIdentity");
    r.expect("$fields");
    const std::uint64_t fields = r.head(5);
    // Checking ok() in the condition ends the loop at the first bad read, however large the
    // claimed count. Fields that are absent keep their defaults.
    for (std::uint64_t f = 0; f < fields && r.ok(); ++f) {
        const std::string_view key = r.text();
        // The assignment copies the view into the object's own string, so the result does not
        // depend on the input bytes.
        if (key == "externalRecordIdentifier") i.externalRecordIdentifier = r.text();
        else if (key == "rank") i.rank = r.integer();
        else if (key == "rowIdentifier") i.rowIdentifier = r.integer();
        else if (key == "serviceDisplayName") i.serviceDisplayName = r.text();
        else if (key == "serviceIdentifier") i.serviceIdentifier = r.text();
        else if (key == "serviceIdentifierType") i.serviceIdentifierType = r.integer();
        else if (key == "user") i.user = r.text();
        else return std::nullopt;
    }
    r.expect("$version");
    // The checks run left to right: the version is read first, then the sticky flag covers all
    // earlier reads, and atEnd() refuses trailing bytes.
    if (r.integer() != 1 || !r.ok() || !r.atEnd()) return std::nullopt;
    return i;
}

// The floor's bytes must be the archive's own, or the two would not do the same work.
bool sameBytesAsTheArchive() {
    // Compares every object, not a sample, because the widths of heads change with lengths and
    // values.
    for (const auto& i : identities()) {
        auto archive = outside::KeyedArchiver::archivedData(i);
        auto floor = streamEncode(i);
        if (!archive || archive->size() != floor.size() || std::memcmp(archive->data(), floor.data(), floor.size()) != 0) return false;
    }
    return true;
}

void FloorStreamingCBOREncode(benchmark::State& state) {
    // Runs before the timed loop, so the comparison costs nothing in the result, and a mismatch
    // withholds the figure altogether.
    if (!sameBytesAsTheArchive()) return state.SkipWithError("the floor does not write the archive's bytes");
    const auto& all = identities();
    for (auto _ : state) {
        for (const auto& i : all) benchmark::DoNotOptimize(streamEncode(i));
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void FloorStreamingCBORDecode(benchmark::State& state) {
    std::vector<outside::Data> archives;
    // The input is the real archiver's output, the same bytes that KeyedArchiveDecode reads, so
    // the two decoders are compared on equal data.
    for (const auto& i : identities()) archives.push_back(*outside::KeyedArchiver::archivedData(i));
    for (auto _ : state) {
        for (const auto& a : archives) {
            auto i = streamDecode(a);
            if (!i) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(i);
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

}  // namespace

// Each benchmark is registered right before its floor, so the two appear next to each other in the
// results.
BENCHMARK(KeyedArchiveEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorStreamingCBOREncode)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyedArchiveDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorStreamingCBORDecode)->Unit(benchmark::kMillisecond);
