/*
 * Loads libraries and keeps a process-wide table from names to class objects, which registrars in
 * those libraries fill while dlopen runs their static constructors. Table access goes through one
 * mutex, which loadLibrary does not hold, so those registrations cannot deadlock.
 */
#include "Outside/Base/RuntimeClasses.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace outside::runtime {

namespace {

// Never destroyed: a registrar of a library may run its destructor late in the exit.
std::mutex& classesLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::map<std::string, const void*, std::less<>>& classes() {
    static auto* table = new std::map<std::string, const void*, std::less<>>;
    return *table;
}

}  // namespace

std::string className(const std::type_info& type) {
    const char* mangled = type.name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // A name that cannot be demangled is returned as the compiler gave it.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

LoadedLibrary loadLibrary(const std::filesystem::path& path) {
    LoadedLibrary loaded;
    ::dlerror();
    loaded.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    // The dlerror call before dlopen cleared older errors, so text found here comes from this
    // load.
    if (const char* error = ::dlerror()) loaded.errorText = std::string(error);
    return loaded;
}

void registerClass(std::string_view name, const void* classObject) {
    std::lock_guard lock(classesLock());
    // Only the pointer is kept: the object must outlive its registration.
    classes()[std::string(name)] = classObject;
}

void unregisterClass(std::string_view name) {
    std::lock_guard lock(classesLock());
    if (auto it = classes().find(name); it != classes().end()) classes().erase(it);
}

const void* lookUpClass(std::string_view name) {
    std::lock_guard lock(classesLock());
    auto it = classes().find(name);
    return it == classes().end() ? nullptr : it->second;
}

}  // namespace outside::runtime
