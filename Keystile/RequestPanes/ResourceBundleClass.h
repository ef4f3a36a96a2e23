// The authorization library's own bundle, found through a class the library registers among
// the loaded classes under the name "ResourceBundleClass": the class holds nothing, and its
// class object answers the bundle of the library that registered it. The library's own text
// lookups name the bundle directly and do not go through it.
#pragma once

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Result.h"

struct ResourceBundleClass {
    static constexpr const char* kClassName = "ResourceBundleClass";
    // The bundle of the library the class belongs to ("Keystile").
    outside::Result<outside::Bundle> (*bundle)();
};

// The class object registered under ResourceBundleClass::kClassName while the library is loaded.
const ResourceBundleClass& ResourceBundleClassObject();
