#include "Outside/Base/KeyedArchive.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "Outside/Base/CBOREncodeUpTo.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/Error.h"

namespace outside {

namespace {

constexpr std::string_view kArchiverKey = "$archiver";
constexpr std::string_view kArchiverName = "outside.KeyedArchive";
constexpr std::string_view kVersionKey = "$version";
constexpr std::int64_t kVersion = 1;
constexpr std::string_view kTopKey = "$top";
constexpr std::string_view kClassKey = "$class";
constexpr std::string_view kFieldsKey = "$fields";

Error archiveError(KeyedArchiveErrorCode code, std::string description) {
    return Error::withDescription(std::string(kKeyedArchiveErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

struct RegisteredClass {
    KeyedArchive::Factory factory;
    std::vector<std::string> standsFor;
};

class Registry {
public:
    static Registry& shared() {
        static Registry registry;
        return registry;
    }

    void add(std::string name, RegisteredClass entry) {
        auto shared = std::make_shared<const RegisteredClass>(std::move(entry));
        std::unique_lock lock(mutex_);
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
    std::map<std::string, std::shared_ptr<const RegisteredClass>, std::less<>> classes_;
};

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

void head(std::vector<std::uint8_t>& out, std::uint8_t major, std::uint64_t v) {
    const auto m = static_cast<std::uint8_t>(major << 5);
    if (v < 24) return out.push_back(static_cast<std::uint8_t>(m | v));
    const int bytes = v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFF ? 4 : 8;
    out.push_back(static_cast<std::uint8_t>(m | (bytes == 1 ? 24 : bytes == 2 ? 25 : bytes == 4 ? 26 : 27)));
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void integer(std::vector<std::uint8_t>& out, std::int64_t v) {
    if (v >= 0) return head(out, kUnsignedMajor, static_cast<std::uint64_t>(v));
    head(out, kNegativeMajor, static_cast<std::uint64_t>(-1 - v));
}

void append(std::vector<std::uint8_t>& out, const void* p, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), bytes, bytes + n);
}

// A text string; false for text that is not UTF-8, which CBOR cannot carry as text.
bool text(std::vector<std::uint8_t>& out, std::string_view s) {
    if (!coding::isValidUTF8(s)) return false;
    head(out, kTextMajor, s.size());
    append(out, s.data(), s.size());
    return true;
}

// Any other value through the tree encoder, into the end of `out`.
Status value(std::vector<std::uint8_t>& out, const Value& v) {
    const std::size_t at = out.size();
    out.resize(at + 32);
    auto size = cbor::encodeUpTo(v, std::span(out).subspan(at));
    if (!size) {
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
    if (archiver.beginField(KeyedArchive::kRootObjectKey)) {
        if (archiver.encodeObjectInto(root)) archiver.endField();
        else archiver.fields_.pop_back();
    }
    return archiver.finish();
}

bool KeyedArchiver::beginField(std::string_view key) {
    if (error_) return false;
    Field field;
    field.start = bytes_.size();
    if (!coding::isValidUTF8(key)) {
        failWithError(unencodableError(coding::error(CodingErrorCode::Unsupported, "CBOR", "string is not valid UTF-8")));
        return false;
    }
    head(bytes_, kTextMajor, key.size());
    field.keyAt = bytes_.size();
    field.keyLength = key.size();
    append(bytes_, key.data(), key.size());
    fields_.push_back(std::move(field));
    return true;
}

void KeyedArchiver::unencodableField(Error error) {
    fields_.back().unencodable = true;
    unencodable_.emplace_back(fields_.back().start, unencodableError(std::move(error)));
    endField();
}

void KeyedArchiver::encodeBool(std::string_view key, bool value) {
    if (!beginField(key)) return;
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
        fields_.back().removed = true;
        return endField();
    }
    if (encodeObjectInto(*object)) endField();
    else fields_.pop_back();
}

void KeyedArchiver::encodeObjectPointers(std::string_view key, const std::vector<const SecureCoding*>& objects) {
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
    if (depth_ >= KeyedArchive::kMaxObjectDepth) {
        failWithError(archiveError(KeyedArchiveErrorCode::LimitExceeded,
                                   "Objects are nested more than " + std::to_string(KeyedArchive::kMaxObjectDepth) +
                                       " deep (a cycle?)."));
        return false;
    }
    KeyedArchiver child(depth_ + 1);
    child.bytes_.reserve(256);
    child.fields_.reserve(16);
    object.encodeWithCoder(child);
    // {"$class": name, "$fields": fields}, the keys in byte order.
    head(bytes_, kMapMajor, 2);
    text(bytes_, kClassKey);
    if (!child.error_ && !text(bytes_, object.archiveClassName()))
        child.failWithError(unencodableError(coding::error(CodingErrorCode::Unsupported, "CBOR", "string is not valid UTF-8")));
    text(bytes_, kFieldsKey);
    if (!child.error_) child.writeFields(bytes_);
    if (child.error_) {
        failWithError(std::move(*child.error_));
        return false;
    }
    return true;
}

bool KeyedArchiver::writeFields(std::vector<std::uint8_t>& out) {
    // The last encode of each key stands, in the keys' byte order (a std::string's order): the
    // fields sorted by key, then by when they were encoded.
    auto key = [this](const Field& f) { return std::string_view(reinterpret_cast<const char*>(bytes_.data() + f.keyAt), f.keyLength); };
    std::sort(fields_.begin(), fields_.end(), [&](const Field& a, const Field& b) {
        const int order = key(a).compare(key(b));
        return order != 0 ? order < 0 : a.start < b.start;
    });
    std::size_t kept = 0;
    for (std::size_t n = 0; n < fields_.size(); ++n) {
        Field& field = fields_[n];
        if (n + 1 < fields_.size() && key(field) == key(fields_[n + 1])) field.removed = true;
        if (field.removed) continue;
        if (field.unencodable) {
            for (auto& [start, error] : unencodable_)
                if (start == field.start) failWithError(std::move(error));
            return false;
        }
        ++kept;
    }
    head(out, kMapMajor, kept);
    for (const Field& field : fields_)
        if (!field.removed) append(out, bytes_.data() + field.start, field.end - field.start);
    return true;
}

void KeyedArchiver::failWithError(Error error) {
    if (!error_) error_ = std::move(error);
}

Result<Data> KeyedArchiver::finish() {
    if (error_) return *error_;
    // {"$archiver": name, "$top": fields, "$version": 1}, the keys in byte order.
    Data out;
    out.reserve(bytes_.size() + 48);
    head(out, kMapMajor, 3);
    text(out, kArchiverKey);
    text(out, kArchiverName);
    text(out, kTopKey);
    const bool written = writeFields(out);
    bytes_.clear();
    fields_.clear();
    if (!written) return *error_;
    text(out, kVersionKey);
    integer(out, kVersion);
    return out;
}

// MARK: - Unarchiver

struct KeyedUnarchiver::Shared {
    std::optional<Error> error;
};

KeyedUnarchiver::KeyedUnarchiver(std::shared_ptr<Shared> shared, const Value::Dictionary* fields, std::size_t depth)
    : shared_(std::move(shared)), fields_(fields), depth_(depth) {}

Result<std::shared_ptr<SecureCoding>> KeyedUnarchiver::unarchivedRoot(std::span<const std::uint8_t> bytes,
                                                                      const AllowedClasses& allowed) {
    auto value = cbor::decode(bytes);
    if (!value) {
        return archiveError(KeyedArchiveErrorCode::Corrupt, "The data is not a readable archive.")
            .setUnderlyingError(value.error());
    }
    const Value* archiver = value->find(kArchiverKey);
    const Value* version = value->find(kVersionKey);
    const Value* top = value->find(kTopKey);
    if (!archiver || !archiver->asString() || *archiver->asString() != kArchiverName || !top || !top->isDictionary())
        return archiveError(KeyedArchiveErrorCode::Corrupt, "The data is not a keyed archive.");
    if (!version || version->asInt64() != kVersion)
        return archiveError(KeyedArchiveErrorCode::Corrupt, "The archive has an unknown version.");
    KeyedUnarchiver reader(std::make_shared<Shared>(), top->asDictionary(), 0);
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

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return fields_->find(key) != fields_->end(); }

void KeyedUnarchiver::failWithError(Error error) {
    if (!shared_->error) shared_->error = std::move(error);
}

const Error* KeyedUnarchiver::error() const { return shared_->error ? &*shared_->error : nullptr; }

const Value* KeyedUnarchiver::lookup(std::string_view key, Value::Type expected, const char* expectedName) {
    if (shared_->error) return nullptr;
    auto it = fields_->find(key);
    if (it == fields_->end()) return nullptr;
    const Value& v = it->second;
    bool matches = v.type() == expected || (expected == Value::Type::Integer && v.asInt64()) ||
                   (expected == Value::Type::Real && v.isNumber());
    if (!matches) {
        failWithError(archiveError(KeyedArchiveErrorCode::TypeMismatch,
                                   "The value under key " + quoted(key) + " is " + typeName(v.type()) + ", not " +
                                       expectedName + "."));
        return nullptr;
    }
    return &v;
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
    auto v = lookup(key, Value::Type::Bool, "bool");
    return v && *v->asBool();
}

std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
    auto v = lookup(key, Value::Type::Integer, "a 64-bit integer");
    return v ? *v->asInt64() : 0;
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
    auto v = lookup(key, Value::Type::Real, "a number");
    return v ? *v->asDouble() : 0.0;
}

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
    auto v = lookup(key, Value::Type::String, "a string");
    return v ? std::optional(*v->asString()) : std::nullopt;
}

std::optional<Data> KeyedUnarchiver::decodeData(std::string_view key) {
    auto v = lookup(key, Value::Type::Data, "data");
    return v ? std::optional(*v->asData()) : std::nullopt;
}

std::optional<Date> KeyedUnarchiver::decodeDate(std::string_view key) {
    auto v = lookup(key, Value::Type::Date, "a date");
    return v ? v->asDate() : std::nullopt;
}

std::optional<Value> KeyedUnarchiver::decodeValue(std::string_view key) {
    if (shared_->error) return std::nullopt;
    auto it = fields_->find(key);
    if (it == fields_->end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<SecureCoding> KeyedUnarchiver::decodeObject(std::string_view key, const AllowedClasses& allowed) {
    if (shared_->error) return nullptr;
    auto it = fields_->find(key);
    if (it == fields_->end()) return nullptr;
    return objectFromValue(it->second, key, allowed);
}

std::shared_ptr<SecureCoding> KeyedUnarchiver::objectFromValue(const Value& value, std::string_view key,
                                                               const AllowedClasses& allowed) {
    if (!value.isDictionary()) {
        failWithError(archiveError(KeyedArchiveErrorCode::TypeMismatch, "The value under key " + quoted(key) + " is " +
                                                                             typeName(value.type()) + ", not an object."));
        return nullptr;
    }
    const Value* className = value.find(kClassKey);
    const Value* fields = value.find(kFieldsKey);
    if (value.size() != 2 || !className || !className->isString() || !fields || !fields->isDictionary()) {
        failWithError(archiveError(KeyedArchiveErrorCode::Corrupt,
                                   "The value under key " + quoted(key) + " is not an archived object."));
        return nullptr;
    }
    const std::string& name = *className->asString();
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
    KeyedUnarchiver child(shared_, fields->asDictionary(), depth_ + 1);
    auto object = entry->factory(child);
    if (shared_->error) return nullptr;
    return object;
}

std::optional<std::vector<std::shared_ptr<SecureCoding>>> KeyedUnarchiver::decodeObjects(std::string_view key,
                                                                                         const AllowedClasses& allowed) {
    auto v = lookup(key, Value::Type::Array, "an array of objects");
    if (!v) return std::nullopt;
    std::vector<std::shared_ptr<SecureCoding>> objects;
    objects.reserve(v->size());
    for (const auto& element : *v->asArray()) {
        auto object = objectFromValue(element, key, allowed);
        if (!object) {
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
