#include "Outside/Base/KeyedArchive.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "Outside/Base/Coding.h"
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

KeyedArchiver::KeyedArchiver() = default;
KeyedArchiver::KeyedArchiver(std::size_t depth) : depth_(depth) {}
KeyedArchiver::~KeyedArchiver() = default;

Result<Data> KeyedArchiver::archivedData(const SecureCoding& root) {
    KeyedArchiver archiver;
    Value object;
    if (archiver.encodeObjectInto(root, object)) archiver.fields_[std::string(KeyedArchive::kRootObjectKey)] = std::move(object);
    return archiver.finish();
}

void KeyedArchiver::encodeBool(std::string_view key, bool value) { fields_[std::string(key)] = value; }
void KeyedArchiver::encodeInt64(std::string_view key, std::int64_t value) { fields_[std::string(key)] = value; }
void KeyedArchiver::encodeDouble(std::string_view key, double value) { fields_[std::string(key)] = value; }
void KeyedArchiver::encodeString(std::string_view key, std::string_view value) { fields_[std::string(key)] = value; }
void KeyedArchiver::encodeData(std::string_view key, const Data& value) { fields_[std::string(key)] = value; }
void KeyedArchiver::encodeDate(std::string_view key, Date value) { fields_[std::string(key)] = value; }
void KeyedArchiver::encodeValue(std::string_view key, const Value& value) { fields_[std::string(key)] = value; }

void KeyedArchiver::encodeObject(std::string_view key, const std::shared_ptr<const SecureCoding>& object) {
    if (!object) {
        fields_.erase(std::string(key));
        return;
    }
    Value encoded;
    if (encodeObjectInto(*object, encoded)) fields_[std::string(key)] = std::move(encoded);
}

void KeyedArchiver::encodeObjectPointers(std::string_view key, const std::vector<const SecureCoding*>& objects) {
    Value::Array array;
    array.reserve(objects.size());
    for (const auto* object : objects) {
        if (!object) {
            failWithError(archiveError(KeyedArchiveErrorCode::Unencodable,
                                       "The array under key " + quoted(key) + " holds a null object."));
            return;
        }
        array.emplace_back();
        if (!encodeObjectInto(*object, array.back())) return;
    }
    fields_[std::string(key)] = std::move(array);
}

bool KeyedArchiver::encodeObjectInto(const SecureCoding& object, Value& out) {
    if (error_) return false;
    if (depth_ >= KeyedArchive::kMaxObjectDepth) {
        failWithError(archiveError(KeyedArchiveErrorCode::LimitExceeded,
                                   "Objects are nested more than " + std::to_string(KeyedArchive::kMaxObjectDepth) +
                                       " deep (a cycle?)."));
        return false;
    }
    KeyedArchiver child(depth_ + 1);
    object.encodeWithCoder(child);
    if (child.error_) {
        failWithError(std::move(*child.error_));
        return false;
    }
    // Built by emplace: an initializer list would copy the fields.
    Value::Dictionary encoded;
    encoded.emplace(kClassKey, Value(object.archiveClassName()));
    encoded.emplace(kFieldsKey, Value(std::move(child.fields_)));
    out = Value(std::move(encoded));
    return true;
}

void KeyedArchiver::failWithError(Error error) {
    if (!error_) error_ = std::move(error);
}

Result<Data> KeyedArchiver::finish() {
    if (error_) return *error_;
    Value::Dictionary archive;
    archive.emplace(kArchiverKey, Value(kArchiverName));
    archive.emplace(kVersionKey, Value(kVersion));
    archive.emplace(kTopKey, Value(std::move(fields_)));
    fields_.clear();
    auto bytes = cbor::encode(Value(std::move(archive)));
    if (!bytes) {
        return archiveError(KeyedArchiveErrorCode::Unencodable, "The archive holds a value it cannot carry.")
            .setUnderlyingError(bytes.error());
    }
    return std::move(*bytes);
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
