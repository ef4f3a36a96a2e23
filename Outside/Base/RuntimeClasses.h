// Loading a library by path at run time and finding its classes by name. A library that offers
// classes to others registers each under its name when it is loaded (a static registrar), and
// the caller looks the name up among the classes loaded so far; what a class object is, is
// agreed between the two sides (usually a table of factory functions declared by the caller).
//
// Thread-safe. Loaded libraries stay loaded for the life of the process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace outside::runtime {

struct LoadedLibrary {
    void* handle = nullptr;
    // The loader's error text; may come with a handle too.
    std::optional<std::string> errorText;
};

LoadedLibrary loadLibrary(const std::filesystem::path& path);

// Registers (or replaces) the class object under `name`.
void registerClass(std::string_view name, const void* classObject);
void unregisterClass(std::string_view name);
// The class object registered under `name`, or null.
const void* lookUpClass(std::string_view name);

// The name of a class as the source spells it ("ns::Type"), for logs that name an object's
// class; `classNameOf` gives the dynamic class of an object seen through a base.
std::string className(const std::type_info& type);
template <class T>
std::string classNameOf(const T& object) {
    return className(typeid(object));
}

// Registers a class for as long as it lives: `static const ClassRegistrar r("Name", &object);`
class ClassRegistrar {
public:
    ClassRegistrar(std::string name, const void* classObject) : name_(std::move(name)) { registerClass(name_, classObject); }
    ~ClassRegistrar() { unregisterClass(name_); }
    ClassRegistrar(const ClassRegistrar&) = delete;
    ClassRegistrar& operator=(const ClassRegistrar&) = delete;

private:
    std::string name_;
};

}  // namespace outside::runtime
