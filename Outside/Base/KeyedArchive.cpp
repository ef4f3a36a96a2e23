/*
 * Turns objects into a CBOR archive and back. When writing, each encode call appends a key and
 * value to the archiver's buffer and notes the range as a field; a nested object gets an archiver
 * of its own, whose fields are sorted, stripped of superseded ones and copied into its parent.
 * When reading, the bytes are indexed in place or else decoded to a tree, and one reader per
 * object looks fields up in either. The first error is kept, passes up to the root and turns later
 * calls into no-ops. Classes must be registered before an archive naming them is decoded.
 */
#include "Outside/Base/KeyedArchive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory_resource>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "Outside/Base/CBORCursor.h"
#include "Outside/Base/CBOREncodeUpTo.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/Error.h"

namespace outside {

namespace {

// The maps that use these keys are written by hand in byte order: $archiver, $top, $version and,
// for an object, $class, $fields. A renamed key must keep its place in that order or the writing
// code must change with it, because the in-place reading refuses keys that do not ascend.
constexpr std::string_view kArchiverKey = "$archiver";
constexpr std::string_view kArchiverName = "outside.KeyedArchive";
constexpr std::string_view kVersionKey = "$version";
// Both ways of reading compare for equality, so raising this number makes archives written with
// the old one unreadable unless the checks are widened too.
constexpr std::int64_t kVersion = 1;
constexpr std::string_view kTopKey = "$top";
constexpr std::string_view kClassKey = "$class";
constexpr std::string_view kFieldsKey = "$fields";

Error archiveError(KeyedArchiveErrorCode code, std::string description) {
    return Error::withDescription(std::string(kKeyedArchiveErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// UTF-8, as CBOR text must be.
bool validText(std::string_view s) { return coding::isValidUTF8(s); }


struct RegisteredClass {
    KeyedArchive::Factory factory;
    // Other names under which this class is let in: a class registered with standsFor {"Shape"}
    // passes an allowed list holding only "Shape". It does not work the other way round.
    std::vector<std::string> standsFor;
};

class Registry {
public:
    static Registry& shared() {
        // Built at the first call, under the language's thread-safe initialisation, so a
        // registration made while other statics are being set up already finds it.
        static Registry registry;
        return registry;
    }

    void add(std::string name, RegisteredClass entry) {
        // Allocated before the lock is taken, which keeps the exclusive section down to the map's
        // assignment.
        auto shared = std::make_shared<const RegisteredClass>(std::move(entry));
        std::unique_lock lock(mutex_);
        // A second registration under the same name replaces the first.
        classes_[std::move(name)] = std::move(shared);
    }

    // Shared, so that a decode keeps its entry while another thread replaces it.
    std::shared_ptr<const RegisteredClass> find(std::string_view name) const {
        std::shared_lock lock(mutex_);
        auto it = classes_.find(name);
        return it == classes_.end() ? nullptr : it->second;
    }

private:
    mutable std::shared_mutex mutex_;
    // std::less<> lets find() search with a string_view without building a std::string.
    std::map<std::string, std::shared_ptr<const RegisteredClass>, std::less<>> classes_;
};

// An empty allowed list admits nothing. Only the entry's own standsFor is searched, not that of
// the names in it, so a class has to list each ancestor it may be asked for as.
bool isAllowed(std::string_view name, const RegisteredClass& entry, const AllowedClasses& allowed) {
    for (auto a : allowed) {
        if (a == name) return true;
        for (const auto& parent : entry.standsFor)
            if (a == parent) return true;
    }
    return false;
}

std::string listOf(const AllowedClasses& allowed) {
    std::string out;
    for (auto a : allowed) {
        if (!out.empty()) out += ", ";
        out += quoted(a);
    }
    return out.empty() ? "none" : out;
}

}  // namespace

void KeyedArchive::registerClass(std::string name, Factory factory, std::vector<std::string> standsFor) {
    Registry::shared().add(std::move(name), {std::move(factory), std::move(standsFor)});
}

// MARK: - Archiver

namespace {

// CBOR written straight into the archive's bytes, as cbor::encode writes the same values
// (shortest heads, definite lengths), so that an archive has one form whichever way it is made.
constexpr std::uint8_t kUnsignedMajor = 0, kNegativeMajor = 1, kBytesMajor = 2, kTextMajor = 3, kArrayMajor = 4, kMapMajor = 5;

// Writes the major type in the top three bits and the value in the fewest bytes that hold it, high
// byte first. A text of 500 bytes: 3 << 5 is 0x60, 500 needs two bytes, so the head is 0x79 0x01
// 0xF4. Values up to 23 fit in the first byte itself.
void head(std::vector<std::uint8_t>& out, std::uint8_t major, std::uint64_t v) {
    const auto m = static_cast<std::uint8_t>(major << 5);
    if (v < 24) return out.push_back(static_cast<std::uint8_t>(m | v));
    const int bytes = v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFF ? 4 : 8;
    out.push_back(static_cast<std::uint8_t>(m | (bytes == 1 ? 24 : bytes == 2 ? 25 : bytes == 4 ? 26 : 27)));
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void integer(std::vector<std::uint8_t>& out, std::int64_t v) {
    if (v >= 0) return head(out, kUnsignedMajor, static_cast<std::uint64_t>(v));
    // CBOR stores a negative number v as -1 - v, so -500 is written as 499. Unlike -v, this cannot
    // overflow: the lowest int64 gives 2^63 - 1.
    head(out, kNegativeMajor, static_cast<std::uint64_t>(-1 - v));
}

// The source must not lie inside `out`, since the insert may move the vector's storage while
// reading from it.
void append(std::vector<std::uint8_t>& out, const void* p, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), bytes, bytes + n);
}

// A text string; false for text that is not UTF-8, which CBOR cannot carry as text.
bool text(std::vector<std::uint8_t>& out, std::string_view s) {
    // Checked before the head is written, so a false answer leaves `out` as it was.
    if (!validText(s)) return false;
    head(out, kTextMajor, s.size());
    append(out, s.data(), s.size());
    return true;
}

// Any other value through the tree encoder, into the end of `out`.
Status value(std::vector<std::uint8_t>& out, const Value& v) {
    const std::size_t at = out.size();
    // Tries 32 bytes first, so a small value is encoded once, directly in its place. The call
    // reports the size needed even when that is more: a value of 100 bytes comes back as 100, the
    // space is grown to match, and it is encoded again.
    out.resize(at + 32);
    auto size = cbor::encodeUpTo(v, std::span(out).subspan(at));
    if (!size) {
        // Every failing path cuts `out` back to where it began, so no partial value follows the
        // key.
        out.resize(at);
        return std::move(size).error();
    }
    if (*size > 32) {
        out.resize(at + *size);
        if (auto written = cbor::encodeInto(v, std::span(out).subspan(at)); !written) {
            out.resize(at);
            return written;
        }
    }
    out.resize(at + *size);
    return {};
}

Error unencodableError(Error underlying) {
    return archiveError(KeyedArchiveErrorCode::Unencodable, "The archive holds a value it cannot carry.")
        .setUnderlyingError(std::move(underlying));
}

}  // namespace

KeyedArchiver::KeyedArchiver() = default;
KeyedArchiver::KeyedArchiver(std::size_t depth) : depth_(depth) {}
KeyedArchiver::~KeyedArchiver() = default;

Result<Data> KeyedArchiver::archivedData(const SecureCoding& root) {
    KeyedArchiver archiver;
    archiver.bytes_.reserve(256);
    // The root is an ordinary field of the outermost archiver, whose fields become the $top map.
    // When encoding it fails the open field is dropped; its bytes stay in the buffer, but the
    // recorded error makes finish() return before they are used.
    if (archiver.beginField(KeyedArchive::kRootObjectKey)) {
        if (archiver.encodeObjectInto(root)) archiver.endField();
        else archiver.fields_.pop_back();
    }
    return archiver.finish();
}

// Opens a field by writing its key. After true, the caller must append exactly one CBOR item and
// then call endField(), or pop the field on failure; after false it must write nothing. Fields are
// open one at a time, as the code that closes or marks one takes the last in fields_.
bool KeyedArchiver::beginField(std::string_view key) {
    if (error_) return false;
    Field field;
    field.start = bytes_.size();
    if (!validText(key)) {
        // A bad key fails the whole archive at once. A bad value only marks its field, because a
        // later encode under the same key may still replace it.
        failWithError(unencodableError(coding::error(CodingErrorCode::Unsupported, "CBOR", "string is not valid UTF-8")));
        return false;
    }
    head(bytes_, kTextMajor, key.size());
    // Positions are kept as offsets, not pointers, since bytes_ moves as it grows.
    field.keyAt = bytes_.size();
    field.keyLength = key.size();
    append(bytes_, key.data(), key.size());
    fields_.push_back(std::move(field));
    return true;
}

void KeyedArchiver::unencodableField(Error error) {
    fields_.back().unencodable = true;
    // The error is filed under the field's start offset, which is unique because each field writes
    // at least a key head. An index into fields_ would not do: writeFields() sorts that vector
    // before it looks the error up.
    unencodable_.emplace_back(fields_.back().start, unencodableError(std::move(error)));
    endField();
}

void KeyedArchiver::encodeBool(std::string_view key, bool value) {
    if (!beginField(key)) return;
    // CBOR's true and false: major type 7 gives 0xE0, with 21 or 20 in the low bits.
    bytes_.push_back(value ? 0xF5 : 0xF4);
    endField();
}

void KeyedArchiver::encodeInt64(std::string_view key, std::int64_t value) {
    if (!beginField(key)) return;
    integer(bytes_, value);
    endField();
}

void KeyedArchiver::encodeDouble(std::string_view key, double value) { encodeValue(key, Value(value)); }

void KeyedArchiver::encodeString(std::string_view key, std::string_view value) {
    if (!beginField(key)) return;
    // Here the buffer holds only the key, as text() wrote nothing. That is harmless: the field is
    // either superseded and skipped, or it makes writeFields() fail before anything is copied.
    if (!text(bytes_, value)) return unencodableField(coding::error(CodingErrorCode::Unsupported, "CBOR", "string is not valid UTF-8"));
    endField();
}

void KeyedArchiver::encodeData(std::string_view key, const Data& value) {
    if (!beginField(key)) return;
    head(bytes_, kBytesMajor, value.size());
    append(bytes_, value.data(), value.size());
    endField();
}

void KeyedArchiver::encodeDate(std::string_view key, Date value) { encodeValue(key, Value(value)); }

void KeyedArchiver::encodeValue(std::string_view key, const Value& v) {
    if (!beginField(key)) return;
    if (auto written = value(bytes_, v); !written) return unencodableField(std::move(written).error());
    endField();
}

void KeyedArchiver::encodeObject(std::string_view key, const std::shared_ptr<const SecureCoding>& object) {
    if (!beginField(key)) return;
    if (!object) {
        // A null object is left out of the archive, and it also takes away an earlier value under
        // the same key: that one is superseded by this field, and this field is itself skipped.
        fields_.back().removed = true;
        return endField();
    }
    if (encodeObjectInto(*object)) endField();
    else fields_.pop_back();
}

void KeyedArchiver::encodeObjectPointers(std::string_view key, const std::vector<const SecureCoding*>& objects) {
    // All elements are checked before the field is opened, because the array's head states its
    // length and could not be corrected after a null was met halfway.
    for (const auto* object : objects) {
        if (!object) {
            failWithError(archiveError(KeyedArchiveErrorCode::Unencodable,
                                       "The array under key " + quoted(key) + " holds a null object."));
            return;
        }
    }
    if (!beginField(key)) return;
    head(bytes_, kArrayMajor, objects.size());
    for (const auto* object : objects) {
        if (!encodeObjectInto(*object)) {
            fields_.pop_back();
            return;
        }
    }
    endField();
}

bool KeyedArchiver::encodeObjectInto(const SecureCoding& object) {
    if (error_) return false;
    // Stops a cycle of objects from recursing without end. The outermost archiver has depth 0 and
    // each child one more, the same count that the reader keeps.
    if (depth_ >= KeyedArchive::kMaxObjectDepth) {
        failWithError(archiveError(KeyedArchiveErrorCode::LimitExceeded,
                                   "Objects are nested more than " + std::to_string(KeyedArchive::kMaxObjectDepth) +
                                       " deep (a cycle?)."));
        return false;
    }
    // The fields go to a buffer of their own because a map's head states its number of entries,
    // which is known only once the object has finished encoding and repeated keys have been
    // dropped.
    KeyedArchiver child(depth_ + 1);
    child.bytes_.reserve(256);
    child.fields_.reserve(16);
    object.encodeWithCoder(child);
    // {"$class": name, "$fields": fields}, the keys in byte order.
    head(bytes_, kMapMajor, 2);
    text(bytes_, kClassKey);
    // The child's own error comes first; the class name is examined only when encoding the fields
    // went well. On failure the bytes already added here stay behind, which does not matter
    // because the error keeps finish() from giving out an archive.
    if (!child.error_ && !text(bytes_, object.archiveClassName()))
        child.failWithError(unencodableError(coding::error(CodingErrorCode::Unsupported, "CBOR", "string is not valid UTF-8")));
    text(bytes_, kFieldsKey);
    if (!child.error_) child.writeFields(bytes_);
    if (child.error_) {
        // Moves the error up one level. Each enclosing encode then sees false, drops its field and
        // does the same, until the root's archiver holds it.
        failWithError(std::move(*child.error_));
        return false;
    }
    return true;
}

// Writes the fields as one map. Encoding b = 1, a = 2, b = 3 sorts to a, b (1), b (3); the first b
// is followed by an equal key and is dropped, so the map has two entries, a = 2 and b = 3. Offsets
// into bytes_ stay right because only the field records are moved.
bool KeyedArchiver::writeFields(std::vector<std::uint8_t>& out) {
    // The last encode of each key stands, in the keys' byte order (a std::string's order): the
    // fields sorted by key, then by when they were encoded.
    auto key = [this](const Field& f) { return std::string_view(reinterpret_cast<const char*>(bytes_.data() + f.keyAt), f.keyLength); };
    std::sort(fields_.begin(), fields_.end(), [&](const Field& a, const Field& b) {
        const int order = key(a).compare(key(b));
        // Two encodes of one key are ordered by position in the buffer, which is the order they
        // were made in; this is what puts the last one after the others. std::sort alone promises
        // nothing for equal keys.
        return order != 0 ? order < 0 : a.start < b.start;
    });
    std::size_t kept = 0;
    for (std::size_t n = 0; n < fields_.size(); ++n) {
        Field& field = fields_[n];
        if (n + 1 < fields_.size() && key(field) == key(fields_[n + 1])) field.removed = true;
        // Comes before the unencodable check on purpose: a value that could not be encoded but was
        // later replaced or removed causes no error.
        if (field.removed) continue;
        if (field.unencodable) {
            for (auto& [start, error] : unencodable_)
                if (start == field.start) failWithError(std::move(error));
            return false;
        }
        ++kept;
    }
    // Only now is the number of entries known, and nothing has been written to `out` before this
    // point, so a false answer above adds no bytes.
    head(out, kMapMajor, kept);
    for (const Field& field : fields_)
        if (!field.removed) append(out, bytes_.data() + field.start, field.end - field.start);
    return true;
}

void KeyedArchiver::failWithError(Error error) {
    // The first error stands, since later ones are often only its consequences.
    if (!error_) error_ = std::move(error);
}

Result<Data> KeyedArchiver::finish() {
    if (error_) return *error_;
    // {"$archiver": name, "$top": fields, "$version": 1}, the keys in byte order.
    Data out;
    // The frame around the fields takes 48 bytes while $top has fewer than 24 entries: 1 for the
    // map's head, 10 + 21 for $archiver and its name, 5 for $top, 1 for its map's head, 9 + 1 for
    // $version and its number. One allocation then holds the archive.
    out.reserve(bytes_.size() + 48);
    head(out, kMapMajor, 3);
    text(out, kArchiverKey);
    text(out, kArchiverName);
    text(out, kTopKey);
    const bool written = writeFields(out);
    // The records and the bytes they point into are emptied together; a field left behind would
    // refer to bytes that are gone.
    bytes_.clear();
    fields_.clear();
    if (!written) return *error_;
    text(out, kVersionKey);
    integer(out, kVersion);
    return out;
}

// MARK: - Unarchiver

// An archive is nearly always read in place: one pass checks its bytes and notes where every
// map's entries and every array's elements lie, and the fields are read from there. That
// pass takes only the forms every archive of ours has (definite lengths, shortest or longer
// heads, integers within 64 bits, text of UTF-8, byte strings, true, false, null, floats,
// reference dates, and maps whose text keys strictly ascend, within cbor::decode's limits);
// anything else, damaged bytes included, is decoded into a tree by cbor::decode, whose
// verdict then stands. What is read in place therefore reads as the tree would.
namespace {

// Byte order of keys, written out: keys are short and differ early, where a call to memcmp
// would cost more than the comparison.
bool keyBefore(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, since char may be signed: the byte 0xC3 that starts "é" must
        // sort after "z" (0x7A), as it does when the archive is written.
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    // When one key starts with the other, the shorter comes first. Equal keys answer false either
    // way round, which is how a repeated key is caught in the reading.
    return a.size() < b.size();
}

// Equal keys, compared eight bytes at a time (the last word overlapping the one before), as
// the key that matches is read whole.
bool sameKey(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    // Handled apart because the last word is read at n - 8, which would wrap around for a shorter
    // key.
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    auto word = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    for (std::size_t i = 0; i + 8 < n; i += 8)
        if (word(a.data() + i) != word(b.data() + i)) return false;
    return word(a.data() + n - 8) == word(b.data() + n - 8);
}

}  // namespace

// Kept out of the library's exported symbols, so that the reading's calls of itself and the
// look-ups' calls are direct.
struct __attribute__((visibility("hidden"))) KeyedUnarchiver::Index {
    enum class Kind : std::uint8_t { Integer, Real, String, Data, Bool, Null, Date, Array, Dictionary };
    // The views point into the archive's bytes, which must outlive the index. Containers refer to
    // their children by position in `entries`, as the vector may move while it is being filled.
    struct Entry {
        std::string_view key;  // empty for an array's element
        std::span<const std::uint8_t> item;
        Kind kind = Kind::Null;
        std::size_t first = 0, count = 0;  // a map's entries or an array's elements
        std::int64_t value = 0;            // an integer's value, or a string's length
    };
    // Each container's own contiguous, the whole archive first; in `arena` while it fits.
    explicit Index(std::pmr::memory_resource* arena) : entries(arena) {}
    // Filled by build() and not changed after it, which is why an Item can hold a pointer to an
    // entry.
    std::pmr::vector<Entry> entries;

    static Value::Type type(Kind kind) {
        switch (kind) {
            case Kind::Integer: return Value::Type::Integer;
            case Kind::Real: return Value::Type::Real;
            case Kind::String: return Value::Type::String;
            case Kind::Data: return Value::Type::Data;
            case Kind::Bool: return Value::Type::Bool;
            case Kind::Null: return Value::Type::Null;
            case Kind::Date: return Value::Type::Date;
            case Kind::Array: return Value::Type::Array;
            case Kind::Dictionary: return Value::Type::Dictionary;
        }
        return Value::Type::Null;
    }

    // False when the bytes are not of the form read in place.
    bool build(std::span<const std::uint8_t> bytes) {
        const DecodeLimits limits;
        if (bytes.empty() || bytes.size() > limits.maxInputBytes) return false;
        cursor_ = cbor::Cursor(bytes);
        // The same number of entries that unarchivedRoot() sizes its stack buffer for; an index
        // that grows past it takes a new, larger block.
        entries.reserve(24);
        // Entry 0 is the archive itself, and item() needs its slot to exist.
        entries.emplace_back();
        // Bytes left over after the outermost item also count as not readable in place.
        return item(0, 1) && cursor_.atEnd();
    }

    // The values of items the reading checked: integers and texts as it noted them, the others
    // read again with the cursor that checked them.
    static std::int64_t integer(const Entry& entry) { return entry.value; }
    // Called on integer items as well as floats, by decodeDouble() and the date check. The
    // cursor's answer is not looked at because the reading has accepted the item before.
    static double real(std::span<const std::uint8_t> item) {
        double v = 0;
        cbor::Cursor(item).number(v);
        return v;
    }
    // A text's UTF-8 was checked by the reading; its contents end the item.
    static std::string_view text(const Entry& entry) {
        const auto length = static_cast<std::size_t>(entry.value);
        // Counts back from the item's end, so the length of the head does not matter: "$top" is an
        // item of 5 bytes with length 4, and its contents start at offset 1.
        return {reinterpret_cast<const char*>(entry.item.data() + entry.item.size() - length), length};
    }
    static std::span<const std::uint8_t> bytes(std::span<const std::uint8_t> item) {
        std::span<const std::uint8_t> v;
        cbor::Cursor(item).bytes(v);
        return v;
    }
    static Date date(std::span<const std::uint8_t> item) {
        Date v{};
        cbor::Cursor(item).date(v);
        return v;
    }
    static bool boolean(std::span<const std::uint8_t> item) {
        bool v = false;
        cbor::Cursor(item).boolean(v);
        return v;
    }

private:
    bool count(std::uint64_t n) {
        const DecodeLimits limits;
        // `n` is compared alone first, so that the sum cannot overflow. The limit covers all
        // containers of the archive together.
        if (n > limits.maxElements || elements_ + n > limits.maxElements) return false;
        elements_ += static_cast<std::size_t>(n);
        return true;
    }
    // Reads the next item into entries[at] (its key already set).
    bool item(std::size_t at, std::size_t depth) {
        const DecodeLimits limits;
        if (depth > limits.maxDepth) return false;
        const std::uint8_t* start = cursor_.position();
        std::uint8_t major = 0, info = 0;
        std::uint64_t arg = 0;
        if (!cursor_.head(major, info, arg)) return false;
        Kind kind;
        switch (major) {
            case 0:
            case 1:
                // A negative argument at this limit gives -1 - (2^63 - 1), the lowest int64, so
                // both signs fit below.
                if (arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
                entries[at].value = major == 0 ? static_cast<std::int64_t>(arg) : -1 - static_cast<std::int64_t>(arg);
                kind = Kind::Integer;
                break;
            case 2:
            case 3:
                // Checked before the skip and the cast, so a length claiming more bytes than are
                // left never moves the cursor past the end.
                if (arg > cursor_.remaining()) return false;
                if (major == 3 && !validText({reinterpret_cast<const char*>(cursor_.position()), static_cast<std::size_t>(arg)})) return false;
                cursor_.skip(arg);
                entries[at].value = static_cast<std::int64_t>(arg);
                kind = major == 2 ? Kind::Data : Kind::String;
                break;
            case 4:
            case 5: {
                const bool map = major == 5;
                // An element takes at least one byte and a map entry at least two, so with 9 bytes
                // left a map can claim at most 4 entries. A false count is refused before slots
                // are made for it.
                if (arg > (map ? cursor_.remaining() / 2 : cursor_.remaining()) || !count(arg)) return false;
                const std::size_t first = entries.size();
                const auto n = static_cast<std::size_t>(arg);
                // All slots of this container are made before any child is read, which keeps them
                // contiguous. For [[1, 2], 3] the outer array is entry 0, its elements are 1 and
                // 2, and the inner array's elements are 3 and 4.
                for (std::size_t i = 0; i < n; ++i) entries.emplace_back();
                for (std::size_t i = 0; i < n; ++i) {
                    if (map) {
                        std::string_view key;
                        if (!cursor_.text(key)) return false;
                        // Strictly ascending: no key twice, and binary search finds each.
                        if (i > 0 && !keyBefore(entries[first + i - 1].key, key)) return false;
                        entries[first + i].key = key;
                    }
                    if (!item(first + i, depth + 1)) return false;
                }
                // Entries are reached by position each time: the calls above may have moved the
                // vector, so a reference held across them would dangle.
                entries[at].first = first;
                entries[at].count = n;
                kind = map ? Kind::Dictionary : Kind::Array;
                break;
            }
            case 6: {
                // Only the reference date, holding a finite number.
                if (arg != 0x6F750001) return false;
                Entry content;
                // A slot for the number only while it is checked. It is taken off again because
                // nothing refers to it, and the date is later read from the whole item.
                entries.push_back(content);
                const std::size_t slot = entries.size() - 1;
                if (!item(slot, depth + 1)) return false;
                const Entry number = entries[slot];
                entries.pop_back();
                if (number.kind != Kind::Integer && number.kind != Kind::Real) return false;
                if (!std::isfinite(real(number.item))) return false;
                kind = Kind::Date;
                break;
            }
            case 7:
                // In CBOR 20 and 21 are false and true, 22 is null, and 25 to 27 are floats of
                // two, four and eight bytes. The remaining simple values are left to the tree's
                // decode.
                if (info == 20 || info == 21) kind = Kind::Bool;
                else if (info == 22) kind = Kind::Null;
                else if (info >= 25 && info <= 27) kind = Kind::Real;
                else return false;
                break;
            default: return false;
        }
        // The span runs from the head to the last byte of the contents, children included, so an
        // item can be decoded by itself, as decodeValue() does.
        entries[at].item = {start, static_cast<std::size_t>(cursor_.position() - start)};
        entries[at].kind = kind;
        return true;
    }

    cbor::Cursor cursor_{std::span<const std::uint8_t>()};
    std::size_t elements_ = 0;
};

// A found field, from the tree (`value`) or from the index (`entry`); one of the two is set, and
// neither when the key is absent. Test it before calling type(), which would follow a null pointer
// on an empty one.
struct __attribute__((visibility("hidden"))) KeyedUnarchiver::Item {
    const Value* value = nullptr;
    const Index::Entry* entry = nullptr;
    explicit operator bool() const { return value || entry; }
    Value::Type type() const { return value ? value->type() : Index::type(entry->kind); }
};

// One for each archive being read, on the stack of the root's call. All nested readers point to
// it, so an error deep inside stops the reading at every level.
struct KeyedUnarchiver::Shared {
    std::optional<Error> error;
};

KeyedUnarchiver::KeyedUnarchiver(Shared* shared, const Value::Dictionary* fields, std::size_t depth)
    : shared_(shared), fields_(fields), depth_(depth) {}

KeyedUnarchiver::KeyedUnarchiver(Shared* shared, const Index* index, std::size_t first, std::size_t count, std::size_t depth)
    : shared_(shared), index_(index), first_(first), count_(count), depth_(depth) {}

namespace {

Error unreadableError(const Error& underlying) {
    auto error = archiveError(KeyedArchiveErrorCode::Corrupt, "The data is not a readable archive.");
    error.setUnderlyingError(underlying);
    return error;
}

// What is wrong with a decoded archive's outer map, if anything: its archiver's name, its
// version and its table of top-level objects.
std::optional<Error> headerError(const Value& value) {
    const Value* archiver = value.find(kArchiverKey);
    const Value* version = value.find(kVersionKey);
    const Value* top = value.find(kTopKey);
    // Looked at before the version, so data that is no keyed archive at all is reported as such
    // and not as one of an unknown version.
    if (!archiver || !archiver->asString() || *archiver->asString() != kArchiverName || !top || !top->isDictionary())
        return archiveError(KeyedArchiveErrorCode::Corrupt, "The data is not a keyed archive.");
    // A version that is not an integer gives an empty optional, which is unequal to the number and
    // lands here too.
    if (!version || version->asInt64() != kVersion)
        return archiveError(KeyedArchiveErrorCode::Corrupt, "The archive has an unknown version.");
    return std::nullopt;
}

}  // namespace

// Checks the encoding and the outer map only. Whether there is a root object, and of what class,
// is not looked at.
std::optional<Error> KeyedUnarchiver::openingError(std::span<const std::uint8_t> bytes) {
    auto value = cbor::decode(bytes);
    if (!value) return unreadableError(value.error());
    return headerError(*value);
}

Result<std::shared_ptr<SecureCoding>> KeyedUnarchiver::unarchivedRoot(std::span<const std::uint8_t> bytes,
                                                                      const AllowedClasses& allowed) {
    // Small archives are read without taking memory for the reading.
    alignas(std::max_align_t) std::byte buffer[24 * sizeof(Index::Entry) + 64];
    // The order of declaration matters: the index is destroyed first, then the arena it allocates
    // from, then the buffer under both.
    std::pmr::monotonic_buffer_resource arena(buffer, sizeof buffer);
    Index index(&arena);
    if (index.build(bytes)) {
        // A result from the in-place reading is final, errors included. Only an empty optional
        // goes on to the tree, and that is returned before any object is decoded, so no factory
        // runs twice for one archive.
        if (auto root = unarchivedRootInPlace(index, allowed)) return std::move(*root);
    }
    auto value = cbor::decode(bytes);
    if (!value) return unreadableError(value.error());
    if (auto e = headerError(*value)) return *e;
    Shared shared;
    // The reader points into `value`, which must stay alive until the root is decoded.
    // headerError() has made sure that $top exists and is a dictionary.
    KeyedUnarchiver reader(&shared, value->find(kTopKey)->asDictionary(), 0);
    auto root = reader.decodeObject(KeyedArchive::kRootObjectKey, allowed);
    // The error is asked for first, because a failed decode also returns null and would otherwise
    // be reported as a missing root.
    if (auto e = reader.error()) return *e;
    if (!root) return archiveError(KeyedArchiveErrorCode::NoObject, "The archive holds no root object.");
    return root;
}

// The archive read in place; nothing when it is not a keyed archive's map, whose error the
// tree's decode then gives.
std::optional<Result<std::shared_ptr<SecureCoding>>> KeyedUnarchiver::unarchivedRootInPlace(const Index& index,
                                                                                           const AllowedClasses& allowed) {
    const auto& archive = index.entries[0];
    if (archive.kind != Index::Kind::Dictionary) return std::nullopt;
    Shared shared;
    KeyedUnarchiver top(&shared, &index, archive.first, archive.count, 0);
    // Uses find() and not lookup(), which would record an error for a value of the wrong type;
    // here a mismatch only means handing over to the tree.
    const Item archiver = top.find(kArchiverKey), version = top.find(kVersionKey), fields = top.find(kTopKey);
    if (!archiver || archiver.entry->kind != Index::Kind::String || !fields || fields.entry->kind != Index::Kind::Dictionary ||
        !version || version.entry->kind != Index::Kind::Integer || Index::integer(*version.entry) != kVersion)
        return std::nullopt;
    if (Index::text(*archiver.entry) != kArchiverName) return std::nullopt;
    KeyedUnarchiver reader(&shared, &index, fields.entry->first, fields.entry->count, 0);
    auto root = reader.decodeObject(KeyedArchive::kRootObjectKey, allowed);
    if (auto e = reader.error()) return *e;
    if (!root) return archiveError(KeyedArchiveErrorCode::NoObject, "The archive holds no root object.");
    return root;
}

Error KeyedUnarchiver::wrongTypeError(const SecureCoding& object, std::string_view key) {
    return archiveError(KeyedArchiveErrorCode::TypeMismatch, "The object of class " + quoted(object.archiveClassName()) +
                                                                 " under key " + quoted(key) +
                                                                 " is not of the type asked for.");
}

KeyedUnarchiver::Item KeyedUnarchiver::find(std::string_view key) const {
    if (!index_) {
        auto it = fields_->find(key);
        return it == fields_->end() ? Item{} : Item{&it->second, nullptr};
    }
    const auto* begin = index_->entries.data() + first_;
    const auto* end = begin + count_;
    // A few fields are searched in a row; more are searched by halves, which relies on the
    // ascending order that the reading enforced.
    if (count_ <= 16) {
        for (const auto* it = begin; it != end; ++it)
            if (sameKey(it->key, key)) return Item{nullptr, it};
        return {};
    }
    const auto* it = std::lower_bound(begin, end, key, [](const Index::Entry& e, std::string_view k) { return keyBefore(e.key, k); });
    // The search gives the first key not before the one wanted, which may be a different key, so
    // it is compared once more.
    return it != end && sameKey(it->key, key) ? Item{nullptr, it} : Item{};
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return bool(find(key)); }

void KeyedUnarchiver::failWithError(Error error) {
    if (!shared_->error) shared_->error = std::move(error);
}

const Error* KeyedUnarchiver::error() const { return shared_->error ? &*shared_->error : nullptr; }

// Finds a field and checks its type for the decode methods. An absent key gives an empty item
// without an error, a wrong type gives one with an error; the callers return the same default for
// both, and only error() tells them apart. A null stored in the archive is present, so it counts
// as a wrong type.
KeyedUnarchiver::Item KeyedUnarchiver::lookup(std::string_view key, Value::Type expected, const char* expectedName) {
    if (shared_->error) return {};
    const Item item = find(key);
    if (!item) return {};
    const Value::Type type = item.type();
    const bool integer = item.value ? bool(item.value->asInt64()) : type == Value::Type::Integer;
    const bool number = item.value ? item.value->isNumber() : type == Value::Type::Integer || type == Value::Type::Real;
    // A number asked for as real may be stored as an integer: a 3 in the archive decodes as 3.0.
    // In the in-place reading a stored real is not taken for an integer.
    const bool matches = type == expected || (expected == Value::Type::Integer && integer) || (expected == Value::Type::Real && number);
    if (!matches) {
        failWithError(archiveError(KeyedArchiveErrorCode::TypeMismatch,
                                   "The value under key " + quoted(key) + " is " + typeName(type) + ", not " +
                                       expectedName + "."));
        return {};
    }
    return item;
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
    const Item v = lookup(key, Value::Type::Bool, "bool");
    if (!v) return false;
    return v.value ? *v.value->asBool() : Index::boolean(v.entry->item);
}

std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
    const Item v = lookup(key, Value::Type::Integer, "a 64-bit integer");
    if (!v) return 0;
    return v.value ? *v.value->asInt64() : Index::integer(*v.entry);
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
    const Item v = lookup(key, Value::Type::Real, "a number");
    if (!v) return 0.0;
    return v.value ? *v.value->asDouble() : Index::real(v.entry->item);
}

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
    const Item v = lookup(key, Value::Type::String, "a string");
    if (!v) return std::nullopt;
    if (v.value) return *v.value->asString();
    // Copied, so the string does not depend on the archive's bytes after decoding.
    return std::string(Index::text(*v.entry));
}

std::optional<Data> KeyedUnarchiver::decodeData(std::string_view key) {
    const Item v = lookup(key, Value::Type::Data, "data");
    if (!v) return std::nullopt;
    if (v.value) return *v.value->asData();
    const auto bytes = Index::bytes(v.entry->item);
    return Data(bytes.begin(), bytes.end());
}

std::optional<Date> KeyedUnarchiver::decodeDate(std::string_view key) {
    const Item v = lookup(key, Value::Type::Date, "a date");
    if (!v) return std::nullopt;
    return v.value ? v.value->asDate() : std::optional(Index::date(v.entry->item));
}

std::optional<Value> KeyedUnarchiver::decodeValue(std::string_view key) {
    if (shared_->error) return std::nullopt;
    // No type is expected, so find() is enough; a stored null comes back as a null value and an
    // absent key as nothing.
    const Item item = find(key);
    if (!item) return std::nullopt;
    if (item.value) return *item.value;
    // Checked by the reading in place, so the tree's decode of the item takes it as it stands.
    auto decoded = cbor::decode(item.entry->item);
    if (!decoded) {
        failWithError(archiveError(KeyedArchiveErrorCode::Corrupt, "The data is not a readable archive.")
                          .setUnderlyingError(decoded.error()));
        return std::nullopt;
    }
    return std::move(*decoded);
}

std::shared_ptr<SecureCoding> KeyedUnarchiver::decodeObject(std::string_view key, const AllowedClasses& allowed) {
    if (shared_->error) return nullptr;
    const Item item = find(key);
    // A missing object is no error. The caller sees null either way and asks error() when the
    // difference matters.
    if (!item) return nullptr;
    return objectFromItem(item, key, allowed);
}

// Decodes one archived object after checking, in this order, its form, the nesting depth, that its
// class is registered and that it is allowed. The factory runs only after all of them, so an
// archive cannot start the code of a class the caller did not ask for.
std::shared_ptr<SecureCoding> KeyedUnarchiver::objectFromItem(const Item& item, std::string_view key, const AllowedClasses& allowed) {
    if (item.type() != Value::Type::Dictionary) {
        failWithError(archiveError(KeyedArchiveErrorCode::TypeMismatch, "The value under key " + quoted(key) + " is " +
                                                                             typeName(item.type()) + ", not an object."));
        return nullptr;
    }
    // {"$class": name, "$fields": fields}
    std::string_view name;
    const Value::Dictionary* treeFields = nullptr;
    const Index::Entry* indexFields = nullptr;
    bool wellFormed = false;
    if (item.value) {
        const Value* className = item.value->find(kClassKey);
        const Value* fields = item.value->find(kFieldsKey);
        wellFormed = item.value->size() == 2 && className && className->isString() && fields && fields->isDictionary();
        if (wellFormed) {
            name = *className->asString();
            treeFields = fields->asDictionary();
        }
    } else if (item.entry->count == 2) {
        // Exactly two entries in strictly ascending order: $class can only be the first and
        // $fields the second, so no search is needed.
        const Index::Entry& className = index_->entries[item.entry->first];
        const Index::Entry& fields = index_->entries[item.entry->first + 1];
        wellFormed = className.key == kClassKey && className.kind == Index::Kind::String && fields.key == kFieldsKey &&
                     fields.kind == Index::Kind::Dictionary;
        if (wellFormed) {
            name = Index::text(className);
            indexFields = &fields;
        }
    }
    if (!wellFormed) {
        failWithError(archiveError(KeyedArchiveErrorCode::Corrupt,
                                   "The value under key " + quoted(key) + " is not an archived object."));
        return nullptr;
    }
    // Counts as the archiver does, with the root's reader at depth 0, so both sides apply the same
    // limit to nested objects.
    if (depth_ >= KeyedArchive::kMaxObjectDepth) {
        failWithError(archiveError(KeyedArchiveErrorCode::LimitExceeded,
                                   "Objects are nested more than " + std::to_string(KeyedArchive::kMaxObjectDepth) +
                                       " deep."));
        return nullptr;
    }
    auto entry = Registry::shared().find(name);
    if (!entry) {
        failWithError(archiveError(KeyedArchiveErrorCode::UnknownClass,
                                   "The object under key " + quoted(key) + " has the unknown class " + quoted(name) + "."));
        return nullptr;
    }
    if (!isAllowed(name, *entry, allowed)) {
        failWithError(archiveError(KeyedArchiveErrorCode::ClassNotAllowed,
                                   "The object under key " + quoted(key) + " is of class " + quoted(name) +
                                       ", which is not among the allowed classes (" + listOf(allowed) + ")."));
        return nullptr;
    }
    // The child reader lives only during the factory's call, so a factory must read what it needs
    // there and not keep the reader. `entry` is held meanwhile, which keeps the factory alive even
    // if the class is registered anew.
    auto object = treeFields ? [&] {
        KeyedUnarchiver child(shared_, treeFields, depth_ + 1);
        return entry->factory(child);
    }()
                             : [&] {
                                   KeyedUnarchiver child(shared_, index_, indexFields->first, indexFields->count, depth_ + 1);
                                   return entry->factory(child);
                               }();
    // An error met anywhere inside discards the object, even when the factory returned one, so a
    // partly read object does not reach the caller.
    if (shared_->error) return nullptr;
    return object;
}

// All or nothing: one element that fails gives no vector at all. An empty array gives an empty
// vector, which differs from the empty optional for an absent key.
std::optional<std::vector<std::shared_ptr<SecureCoding>>> KeyedUnarchiver::decodeObjects(std::string_view key,
                                                                                         const AllowedClasses& allowed) {
    const Item v = lookup(key, Value::Type::Array, "an array of objects");
    if (!v) return std::nullopt;
    const std::size_t count = v.value ? v.value->asArray()->size() : v.entry->count;
    std::vector<std::shared_ptr<SecureCoding>> objects;
    objects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // An array's elements lie in a row in the index, so element i is found by adding to the
        // first one's position.
        const Item element = v.value ? Item{&(*v.value->asArray())[i], nullptr} : Item{nullptr, &index_->entries[v.entry->first + i]};
        auto object = objectFromItem(element, key, allowed);
        if (!object) {
            // A factory may return null without recording an error. For a single object that is
            // passed on as null, but an array may not hold a gap, so here it becomes an error.
            if (!shared_->error)
                failWithError(archiveError(KeyedArchiveErrorCode::NoObject,
                                           "An element of the array under key " + quoted(key) + " decoded to no object."));
            return std::nullopt;
        }
        objects.push_back(std::move(object));
    }
    return objects;
}

}  // namespace outside
