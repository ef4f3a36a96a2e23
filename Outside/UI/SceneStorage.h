// SceneStorage: the small state a window keeps with its scene (which split-view columns are
// shown, say), so that a window brought back by its host shows it as it was left. Values are
// texts under keys; the host gives each window its storage through the environment
// (env::sceneStorage) and saves it with the window. A view reads and writes one value as a
// binding with sceneStorage(cx, key, default); without a storage in its environment the
// value lives as the view's own state and is not restored.
//
// Main queue only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Context.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

class SceneStorage {
public:
    static std::shared_ptr<SceneStorage> make(std::map<std::string, std::string> values = {});

    std::optional<std::string> value(const std::string& key) const;
    // Stores the value; observers of changeCount hear of it only when it really changed.
    void setValue(const std::string& key, std::string value);
    const std::map<std::string, std::string>& values() const { return values_; }
    // Goes up by one on every change.
    Observable<long long> changeCount{0};

    // The storage as a JSON object of texts, and back. Entries that are not texts are left
    // out; anything but a JSON object is an error.
    std::string encoded() const;
    static Result<std::shared_ptr<SceneStorage>> decode(std::string_view json);
    // Reads a saved storage (an empty one when the file does not exist yet) and writes one
    // atomically, readable by the owner only.
    static Result<std::shared_ptr<SceneStorage>> load(const std::filesystem::path& path);
    Status save(const std::filesystem::path& path) const;

private:
    std::map<std::string, std::string> values_;
};

namespace env {
inline const EnvironmentKey<std::shared_ptr<SceneStorage>> sceneStorage{"sceneStorage", nullptr};
}  // namespace env

// How a value of a type is kept as a text; a text that does not decode reads as the default.
inline std::string sceneStorageEncode(const std::string& v) { return v; }
inline std::optional<std::string> sceneStorageDecode(std::string_view text, const std::string*) { return std::string(text); }
inline std::string sceneStorageEncode(bool v) { return v ? "true" : "false"; }
std::optional<bool> sceneStorageDecode(std::string_view text, const bool*);
inline std::string sceneStorageEncode(NavigationSplitViewVisibility v) { return navigationSplitViewVisibilityName(v); }
inline std::optional<NavigationSplitViewVisibility> sceneStorageDecode(std::string_view text, const NavigationSplitViewVisibility*) {
    return navigationSplitViewVisibilityNamed(text);
}

// The value under `key` in the window's scene storage as a binding (the default until one is
// stored); the view is evaluated again when the storage changes.
template <class T>
Binding<T> sceneStorage(Context& cx, const char* key, T defaultValue) {
    std::shared_ptr<SceneStorage> storage = cx.environment(env::sceneStorage);
    if (!storage) return cx.state<T>(key, std::move(defaultValue)).binding();
    observe(cx, storage->changeCount);
    const std::string name = key;
    auto fallback = std::make_shared<const T>(std::move(defaultValue));
    return Binding<T>(
        [storage, name, fallback]() -> T {
            auto text = storage->value(name);
            if (!text) return *fallback;
            auto decoded = sceneStorageDecode(*text, static_cast<const T*>(nullptr));
            return decoded ? static_cast<T>(*decoded) : *fallback;
        },
        [storage, name](T v) { storage->setValue(name, sceneStorageEncode(v)); });
}

// A view's field kept in its window's scene storage under `key`: unbound it reads the default
// and drops writes; bind() (at each evaluation of the view) ties it, and every copy of the
// view, to the storage of the window the view is drawn in (to the view's own state without
// one).
template <class T>
class SceneStorageField {
public:
    SceneStorageField(const char* key, T defaultValue)
        : key_(key), default_(std::make_shared<const T>(std::move(defaultValue))), slot_(std::make_shared<std::optional<Binding<T>>>()) {}
    void bind(Context& cx) const { *slot_ = sceneStorage(cx, key_, *default_); }
    T get() const { return *slot_ ? (*slot_)->get() : *default_; }
    void set(T value) const {
        if (*slot_) (*slot_)->set(std::move(value));
    }
    Binding<T> binding() const {
        return Binding<T>([field = *this] { return field.get(); }, [field = *this](T value) { field.set(std::move(value)); });
    }
    const char* key() const { return key_; }
    friend bool operator==(const SceneStorageField&, const SceneStorageField&) { return true; }

private:
    const char* key_;
    std::shared_ptr<const T> default_;
    std::shared_ptr<std::optional<Binding<T>>> slot_;
};

}  // namespace outside::ui
