// Overrides of single members of the dependency store for the code that runs inside a
// binding: a dependency read looks its key path up here first and falls back to the shared
// store when there is no override, or when the override is not of the member's type.
//
// The binding is scoped to the calling thread (a Scope object); work handed to a queue from
// inside a scope keeps it when it is wrapped with carryingCurrent(). Nothing in the library
// binds a proxy: hosts, previews and tests do. Reading the current proxy is thread-safe; a
// proxy is a plain value.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

template <typename T>
struct VXDependencyKeyPath;
class VXDependencyStore;

class VXDependencyStoreProxy {
public:
    // Keyed by the key path's name: only the exact key path matches.
    std::unordered_map<std::string, std::any> overriddenMembers;

    template <typename T>
    VXDependencyStoreProxy& overriding(const VXDependencyKeyPath<T>& keyPath, T value) {
        overriddenMembers[std::string(keyPath.name)] = std::move(value);
        return *this;
    }

    // The override for `keyPath` when one of type T is there, else the member of the store
    // `fallback()` gives (asked only then, so an override never makes the shared store).
    template <typename T, typename Fallback>
    T lookUp(const VXDependencyKeyPath<T>& keyPath, Fallback&& fallback) const {
        if (!overriddenMembers.empty()) {
            if (auto it = overriddenMembers.find(std::string(keyPath.name)); it != overriddenMembers.end()) {
                if (const T* value = std::any_cast<T>(&it->second)) return *value;
            }
        }
        return keyPath.read(fallback());
    }

    // The proxy bound on this thread, else the default one (no overrides).
    static const VXDependencyStoreProxy& current();

    // Binds a proxy on this thread until destroyed; scopes nest.
    class Scope {
    public:
        explicit Scope(VXDependencyStoreProxy proxy);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const VXDependencyStoreProxy* previous_;
        std::unique_ptr<VXDependencyStoreProxy> proxy_;
    };

    // `work` wrapped so that it runs under the proxy current now, wherever it is run later.
    static std::function<void()> carryingCurrent(std::function<void()> work);
};
