#include "Panemoor/Extensions/KRTLumoraExtension.h"

KRTLumoraExtension::KRTLumoraExtension(const std::shared_ptr<outside::desktop::Extension>&, std::weak_ptr<KRTExtensionsController> extensionsController)
    : extensionsController_(std::move(extensionsController)) {}
