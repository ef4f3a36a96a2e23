#include "Panemoor/Extensions/KRTLumoraExtension.h"

KRTLumoraExtension::KRTLumoraExtension(const std::shared_ptr<outside::desktop::Extension>&, std::weak_ptr<KRTExtensionsController> extensionsController)
    : extensionsController_(std::move(extensionsController)) {}

const KRTExtensionDataClass& KRTLumoraExtension::dataClass() {
    struct Class final : KRTExtensionDataClass {
        std::shared_ptr<KRTLumoraExtension> initWithExtension(const std::shared_ptr<outside::desktop::Extension>& extension,
                                                              const std::shared_ptr<KRTExtensionsController>& extensionsController) const override {
            return KRTLumoraExtension::initWithExtension(extension, extensionsController);
        }
    };
    static const Class instance;
    return instance;
}
