// Keyed archives: how securely coded objects cross processes and reach disk. An object writes
// its fields under string keys into a KeyedArchiver; the archive bytes are CBOR. Decoding
// names the classes it allows: an archived object of any other class, an unregistered class,
// a wrong type under a key, or damaged bytes end the decode with an error, never a crash.
//
//   class Point : public outside::SecureCoding { ... };
//   KeyedArchive::registerClass("Point", [](KeyedUnarchiver& c) -> std::shared_ptr<SecureCoding> {
//       return std::make_shared<Point>(c.decodeInt64("x"), c.decodeInt64("y"));
//   });
//   auto bytes = KeyedArchiver::archivedData(point);
//   auto back = KeyedUnarchiver::unarchivedObjectOfClasses<Point>(*bytes, {"Point"});
//
// Wire form: a CBOR map {"$archiver": "outside.KeyedArchive", "$version": 1, "$top": fields},
// where fields map each key to a plain value, to an object {"$class": name, "$fields": fields},
// or to an array of objects. The root object is stored under kRootObjectKey.
//
// The class registry is thread-safe. An archiver or unarchiver is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside {

class KeyedArchiver;
class KeyedUnarchiver;

inline constexpr std::string_view kKeyedArchiveErrorDomain = "com.zantic.outside.KeyedArchiveError";
enum class KeyedArchiveErrorCode : std::int64_t {
    Corrupt = 1,          // not an archive or damaged; a coding error is the underlying error
    ClassNotAllowed = 2,  // the archived class is not among the allowed classes
    UnknownClass = 3,     // no decoder is registered under the archived class name
    TypeMismatch = 4,     // a key holds another type than the one asked for
    LimitExceeded = 5,    // objects nested deeper than kMaxObjectDepth
    Unencodable = 6,      // the archiver was given something an archive cannot carry
    NoObject = 7,         // a decoder gave no object where one is required
};

// An object that can be written to and rebuilt from a keyed archive.
class SecureCoding {
public:
    virtual ~SecureCoding() = default;
    // The name the class is registered under; it decides the class on decoding.
    virtual std::string_view archiveClassName() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

// Class names a decode accepts.
using AllowedClasses = std::vector<std::string_view>;

class KeyedArchive {
public:
    // Builds the object from its fields; may record a failure on the coder and return null,
    // or return null alone for "no object".
    using Factory = std::function<std::shared_ptr<SecureCoding>(KeyedUnarchiver&)>;

    static constexpr std::string_view kRootObjectKey = "root";
    static constexpr std::size_t kMaxObjectDepth = 32;

    // Registers (or replaces) the decoder of a class. `standsFor` names the parent classes the
    // class may stand for: allowing a parent allows it too, as a subclass may be decoded where
    // its parent is expected.
    static void registerClass(std::string name, Factory factory, std::vector<std::string> standsFor = {});
};

class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // The archive of `root` under kRootObjectKey.
    static Result<Data> archivedData(const SecureCoding& root);

    void encodeBool(std::string_view key, bool value);
    void encodeInt64(std::string_view key, std::int64_t value);
    void encodeDouble(std::string_view key, double value);
    void encodeString(std::string_view key, std::string_view value);
    void encodeData(std::string_view key, const Data& value);
    void encodeDate(std::string_view key, Date value);
    // A property-list value (no descriptors; errors are allowed).
    void encodeValue(std::string_view key, const Value& value);
    // A null object writes nothing, so the key reads back as absent.
    void encodeObject(std::string_view key, const std::shared_ptr<const SecureCoding>& object);
    template <typename T>
    void encodeArrayOfObjects(std::string_view key, const std::vector<std::shared_ptr<T>>& objects) {
        std::vector<const SecureCoding*> pointers;
        pointers.reserve(objects.size());
        for (const auto& o : objects) pointers.push_back(o.get());
        encodeObjectPointers(key, pointers);
    }

    // Records a failure; finish() then returns it. The first failure wins.
    void failWithError(Error error);

    // The archive bytes, or the first failure. Ends the archive: the fields move into the bytes.
    Result<Data> finish();

private:
    // One encode: the map entry (the key's text, then the value) lies in bytes_[start, end).
    // A later encode of the same key replaces it; an object encoded as null removes the key.
    struct Field {
        std::size_t start = 0, keyAt = 0, keyLength = 0, end = 0;
        bool removed = false;
        // The value cannot be carried: the failure in unencodable_, reported if the field stays.
        bool unencodable = false;
    };

    explicit KeyedArchiver(std::size_t depth);
    bool beginField(std::string_view key);
    void endField() { fields_.back().end = bytes_.size(); }
    void unencodableField(Error error);
    bool encodeObjectInto(const SecureCoding& object);
    void encodeObjectPointers(std::string_view key, const std::vector<const SecureCoding*>& objects);
    // The fields as one CBOR map, keys in byte order, onto `out`; false (and the failure
    // recorded) when a field that stays cannot be carried.
    bool writeFields(std::vector<std::uint8_t>& out);

    // The fields' entries as they were encoded, in order; written out sorted by key.
    std::vector<std::uint8_t> bytes_;
    std::vector<Field> fields_;
    std::vector<std::pair<std::size_t, Error>> unencodable_;  // by the field's start
    std::optional<Error> error_;
    std::size_t depth_ = 0;
};

class KeyedUnarchiver {
public:
    // Why `bytes` do not open as an archive (not one, unreadable as a whole, of an unknown
    // version), or nothing when they open; the objects inside are not read.
    static std::optional<Error> openingError(std::span<const std::uint8_t> bytes);

    // The root object, when its class is allowed and of type T.
    template <typename T>
    static Result<std::shared_ptr<T>> unarchivedObjectOfClasses(std::span<const std::uint8_t> bytes,
                                                                const AllowedClasses& allowed) {
        auto root = unarchivedRoot(bytes, allowed);
        if (!root) return std::move(root).error();
        auto typed = std::dynamic_pointer_cast<T>(*root);
        if (!typed) return wrongTypeError(**root, KeyedArchive::kRootObjectKey);
        return typed;
    }

    bool containsValueForKey(std::string_view key) const;

    // Absent keys give false, 0 or nothing; a value of another type records a failure.
    bool decodeBool(std::string_view key);
    std::int64_t decodeInt64(std::string_view key);
    double decodeDouble(std::string_view key);  // integers are read as doubles
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<Data> decodeData(std::string_view key);
    std::optional<Date> decodeDate(std::string_view key);
    std::optional<Value> decodeValue(std::string_view key);

    // The object under `key` when its archived class is allowed and it is a T; null when the
    // key is absent; otherwise null and a recorded failure.
    template <typename T = SecureCoding>
    std::shared_ptr<T> decodeObjectOfClass(std::string_view key, const AllowedClasses& allowed) {
        auto object = decodeObject(key, allowed);
        if (!object) return nullptr;
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (!typed) failWithError(wrongTypeError(*object, key));
        return typed;
    }

    // Every element must be an allowed object of type T; otherwise nothing and a failure.
    template <typename T = SecureCoding>
    std::optional<std::vector<std::shared_ptr<T>>> decodeArrayOfObjectsOfClasses(std::string_view key,
                                                                                 const AllowedClasses& allowed) {
        auto objects = decodeObjects(key, allowed);
        if (!objects) return std::nullopt;
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(objects->size());
        for (auto& o : *objects) {
            auto t = std::dynamic_pointer_cast<T>(o);
            if (!t) {
                failWithError(wrongTypeError(*o, key));
                return std::nullopt;
            }
            typed.push_back(std::move(t));
        }
        return typed;
    }

    // Records a failure (the first one wins); later decodes give defaults.
    void failWithError(Error error);
    // The recorded failure, if any.
    const Error* error() const;

private:
    struct Shared;
    // The archive read in place, where its form allows (see the source), and one field of it
    // either way: a value of the decoded tree or an entry of the in-place reading.
    struct Index;
    struct Item;
    // `shared` is the decode's one record of its failure, kept by the decode for its coders.
    KeyedUnarchiver(Shared* shared, const Value::Dictionary* fields, std::size_t depth);
    KeyedUnarchiver(Shared* shared, const Index* index, std::size_t first, std::size_t count, std::size_t depth);

    static Result<std::shared_ptr<SecureCoding>> unarchivedRoot(std::span<const std::uint8_t> bytes,
                                                                const AllowedClasses& allowed);
    static std::optional<Result<std::shared_ptr<SecureCoding>>> unarchivedRootInPlace(const Index& index, const AllowedClasses& allowed);
    static Error wrongTypeError(const SecureCoding& object, std::string_view key);
    Item find(std::string_view key) const;
    Item lookup(std::string_view key, Value::Type expected, const char* expectedName);
    std::shared_ptr<SecureCoding> decodeObject(std::string_view key, const AllowedClasses& allowed);
    std::shared_ptr<SecureCoding> objectFromItem(const Item& item, std::string_view key, const AllowedClasses& allowed);
    std::optional<std::vector<std::shared_ptr<SecureCoding>>> decodeObjects(std::string_view key,
                                                                            const AllowedClasses& allowed);

    Shared* shared_;
    const Value::Dictionary* fields_ = nullptr;
    const Index* index_ = nullptr;
    std::size_t first_ = 0, count_ = 0;
    std::size_t depth_;
};

}  // namespace outside
