#include "Keystile/RequestPanes/ResourceBundleClass.h"

#include "Outside/Base/RuntimeClasses.h"

namespace {

outside::Result<outside::Bundle> keystileResourceBundle() { return outside::Bundle::named("Keystile"); }

const outside::runtime::ClassRegistrar resourceBundleClassRegistrar(ResourceBundleClass::kClassName, &ResourceBundleClassObject());

}  // namespace

const ResourceBundleClass& ResourceBundleClassObject() {
    static const ResourceBundleClass object{keystileResourceBundle};
    return object;
}
