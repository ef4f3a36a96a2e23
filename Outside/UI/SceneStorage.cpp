/*
 * Keeps a window's texts in memory and turns them into a JSON object and back for the file.
 * Loading goes from readFile through decode to make, and saving from encoded to an atomic write.
 * Errors in reading or parsing go back to the caller.
 */
#include "Outside/UI/SceneStorage.h"

#include <cerrno>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"

namespace outside::ui {

namespace {
// Window state is a handful of short texts; anything larger is not ours.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
}  // namespace

std::shared_ptr<SceneStorage> SceneStorage::make(std::map<std::string, std::string> values) {
    auto storage = std::make_shared<SceneStorage>();
    storage->values_ = std::move(values);
    return storage;
}

std::optional<std::string> SceneStorage::value(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void SceneStorage::setValue(const std::string& key, std::string value) {
    // The value is passed as a copy, so it is still intact for the comparison when the key exists.
    // Writing "true" over "true" returns before the counter moves.
    auto [it, inserted] = values_.try_emplace(key, value);
    if (!inserted) {
        if (it->second == value) return;
        it->second = std::move(value);
    }
    // Raised after the map is updated, so an observer that reads the value finds the new one.
    changeCount.set(changeCount.get() + 1);
}

// The unused pointer only selects the overload by type. Just the two exact spellings decode; "1"
// gives nullopt, which the binding reads as its default.
std::optional<bool> sceneStorageDecode(std::string_view text, const bool*) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

std::string SceneStorage::encoded() const {
    Value::Dictionary dictionary;
    for (const auto& [key, value] : values_) dictionary.emplace(key, Value(value));
    auto json = json::encode(Value(std::move(dictionary)));
    return json.ok() ? std::move(json).value() : std::string("{}");
}

Result<std::shared_ptr<SceneStorage>> SceneStorage::decode(std::string_view text) {
    auto decoded = json::decode(text);
    if (!decoded.ok()) return decoded.error();
    const Value::Dictionary* dictionary = decoded.value().asDictionary();
    if (!dictionary) return posixError(EINVAL, "read scene storage");
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : *dictionary)
        if (const std::string* s = value.asString()) values.emplace(key, *s);
    return make(std::move(values));
}

Result<std::shared_ptr<SceneStorage>> SceneStorage::load(const std::filesystem::path& path) {
    auto data = readFile(path, kMaxFileBytes);
    if (!data.ok()) {
        // Only a missing file counts as a fresh start; other failures are returned.
        if (data.error().code == ENOENT) return make();
        return data.error();
    }
    const auto& bytes = data.value();
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Status SceneStorage::save(const std::filesystem::path& path) const {
    const std::string text = encoded();
    if (auto made = createDirectories(path.parent_path()); !made.ok()) return made;
    return writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace outside::ui
