// What the extensions controller keeps for each loaded extension: the base URI its resources
// are served under and that URI's host, its display name, the code-signing object of its bundle
// and the code-signing information read from disk, the scripts and style sheets it injects, and
// the identifier of its profile as the extension may see it. A plain holder; the web extension
// data object derives from it and fills the read-only fields.
//
// Used on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Outside/Desktop/CodeSigning.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/UserScript.h"
#include "Outside/WebEngine/UserStyleSheet.h"

namespace outside::desktop {
class Extension;
}
class KRTExtensionsController;
class KRTLumoraExtension;

// A class of extension data objects, as an object: what a controller's `_extensionDataClass`
// answers. C++ has no class objects, so each data class has one object of this type standing
// for it; its initWithExtension makes a new data object of that class.
class KRTExtensionDataClass {
public:
    virtual ~KRTExtensionDataClass() = default;
    // A new data object of the class for the extension, kept by `extensionsController`; null
    // when none can be made.
    virtual std::shared_ptr<KRTLumoraExtension> initWithExtension(const std::shared_ptr<outside::desktop::Extension>& extension,
                                                                  const std::shared_ptr<KRTExtensionsController>& extensionsController) const = 0;
};

class KRTLumoraExtension {
public:
    // Keeps the controller weakly; the extension object is the subclass's.
    KRTLumoraExtension(const std::shared_ptr<outside::desktop::Extension>& extension, std::weak_ptr<KRTExtensionsController> extensionsController);
    virtual ~KRTLumoraExtension() = default;
    // A data object of this class for the extension, kept by `extensionsController`.
    static std::shared_ptr<KRTLumoraExtension> initWithExtension(const std::shared_ptr<outside::desktop::Extension>& extension,
                                                                 const std::shared_ptr<KRTExtensionsController>& extensionsController) {
        return std::make_shared<KRTLumoraExtension>(extension, extensionsController);
    }
    // The object standing for this class.
    static const KRTExtensionDataClass& dataClass();

    std::shared_ptr<KRTExtensionsController> lumoraExtensionsController() const { return extensionsController_.lock(); }
    void setExtensionsController(std::weak_ptr<KRTExtensionsController> controller) { extensionsController_ = std::move(controller); }
    const std::optional<std::string>& lumoraExtensionBaseURI() const { return lumoraExtensionBaseURI_; }
    void setLumoraExtensionBaseURI(std::optional<std::string> uri) { lumoraExtensionBaseURI_ = std::move(uri); }
    const outside::UUID& baseURIHost() const { return baseURIHost_; }
    const std::string& lumoraDisplayName() const { return displayName_; }
    // The name shown for the extension; none when it has none.
    virtual std::optional<std::string> displayName() const {
        return displayName_.empty() ? std::nullopt : std::optional<std::string>(displayName_);
    }
    // The code-signing object of the bundle; shared, so setting the same one again changes
    // nothing and the last holder releases it.
    const outside::desktop::StaticCodeRef& bundleCodeRef() const { return bundleCodeRef_; }
    void setBundleCodeRef(outside::desktop::StaticCodeRef codeRef) {
        if (codeRef != bundleCodeRef_) bundleCodeRef_ = std::move(codeRef);
    }
    const outside::Value::Dictionary& untrustedCodeSigningDictionary() const { return untrustedCodeSigning_; }
    void setUntrustedCodeSigningDictionary(outside::Value::Dictionary dictionary) { untrustedCodeSigning_ = std::move(dictionary); }
    // What it has put into the controller's content controllers; the controller takes them out
    // again when it unloads the extension.
    const std::vector<outside::webengine::UserScript>& injectedScripts() const { return injectedScripts_; }
    void setInjectedScripts(std::vector<outside::webengine::UserScript> scripts) { injectedScripts_ = std::move(scripts); }
    const std::vector<outside::webengine::UserStyleSheetPtr>& injectedStyleSheets() const { return injectedStyleSheets_; }
    void setInjectedStyleSheets(std::vector<outside::webengine::UserStyleSheetPtr> sheets) { injectedStyleSheets_ = std::move(sheets); }
    const std::optional<outside::UUID>& privacyPreservingProfileIdentifier() const { return privacyPreservingProfileIdentifier_; }
    void setPrivacyPreservingProfileIdentifier(std::optional<outside::UUID> identifier) {
        privacyPreservingProfileIdentifier_ = std::move(identifier);
    }

protected:
    std::weak_ptr<KRTExtensionsController> extensionsController_;
    std::optional<std::string> lumoraExtensionBaseURI_;
    outside::UUID baseURIHost_;
    std::string displayName_;
    outside::desktop::StaticCodeRef bundleCodeRef_;
    outside::Value::Dictionary untrustedCodeSigning_;
    std::vector<outside::webengine::UserScript> injectedScripts_;
    std::vector<outside::webengine::UserStyleSheetPtr> injectedStyleSheets_;
    std::optional<outside::UUID> privacyPreservingProfileIdentifier_;
};
