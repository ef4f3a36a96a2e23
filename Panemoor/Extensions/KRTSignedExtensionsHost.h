// The answers of a host whose installed app extensions are signed (the browser): each extension
// is checked against the signature read from its installed manifest, its stored state is keyed
// by its team identifier, and the controller's profile is the record its profile server
// identifier names. A host's controller derives from it over the controller it extends.
#pragma once

#include <optional>
#include <string>

#include "Panemoor/Extensions/KRTWebExtensionsController.h"

template <class Base = KRTWebExtensionsController>
class KRTSignedExtensionsHost : public Base {
public:
    using Base::Base;
    using Base::_developerIdentifierForExtension;
    std::optional<std::string> _developerIdentifierForExtension(const outside::desktop::Extension& extension,
                                                                const outside::Value::Dictionary* codeSigning) const override {
        return this->signingTeamIdentifierForExtension(extension, codeSigning);
    }
    std::optional<outside::Value::Dictionary> _computeCodeSigningDictionaryOnDiskForExtension(const KRTExtensionPtr& extension, bool) override {
        return this->codeSigningDictionaryOnDiskForExtension(extension);
    }
    std::optional<QNProfile> profile() override { return this->profileNamedByServerID(); }
};
