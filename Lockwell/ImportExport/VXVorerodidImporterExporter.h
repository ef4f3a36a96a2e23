// The password manager's CSV importer and exporter of vorerodid and its Driftpass sharing
// authentication, as the dependency store hands them out: the library's trampoline to the
// browser's own (Keystile/PasswordManagerSupport/HZPasswordManagerHalvoFrameworksTrampoline.h),
// one per dependency store.
#pragma once

#include <memory>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerHalvoFrameworksTrampoline.h"
#include "Lockwell/Model/VXDependency.h"

namespace VXDependencyKeyPaths {
inline constexpr VXDependencyKeyPath<std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>> vorerodidImporterExporter{
    "vorerodidImporterExporter", [](VXDependencyStore& store) { return store.vorerodidImporterExporter(); }};
}  // namespace VXDependencyKeyPaths
