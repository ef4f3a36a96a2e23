// Maps the URLs of loaded extensions ("<scheme>://<base URI host>/<path>") to the files under
// the resource folder each extension was registered with. The extensions controller registers
// an extension's base URI when it loads it and removes it when it unloads it; anything that
// serves extension URLs from files asks for the file of a URL here.
//
// Thread-safe: registrations and look-ups may come from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <filesystem>

#include "Outside/Base/URL.h"

namespace Velloway {

// Told of every file an extension URL was translated to, to check it belongs to the extension.
class ExtensionResourceVerifier {
public:
    virtual ~ExtensionResourceVerifier() = default;
    virtual void verifyExtensionResourceAtExtensionURL(const outside::URL& extensionURL, const outside::URL& fileURL) = 0;
};

class ExtensionURLTranslator {
public:
    // The process's translator.
    static ExtensionURLTranslator& shared();

    // Registers (or replaces) the extension served under `baseURI`, its files in the folder
    // `resourceURL` names. The verifier is held weakly; null: no check.
    void addExtension(const outside::URL& baseURI, const outside::URL& resourceURL, std::string displayName,
                      std::weak_ptr<ExtensionResourceVerifier> verifier = {});
    void removeExtension(const outside::URL& baseURI);
    bool hasExtension(const outside::URL& baseURI) const;
    std::optional<std::string> displayNameForExtension(const outside::URL& baseURI) const;

    // The file `extensionURL` stands for, and (unless `tellVerifier` is false: the verifier
    // itself asks) the registered verifier told of it; none when no extension is registered
    // for its scheme and host, or its path leaves the resource folder.
    std::optional<outside::URL> fileURLForExtensionURL(const outside::URL& extensionURL, bool tellVerifier = true) const;

private:
    struct Registration {
        std::filesystem::path resources;
        std::string displayName;
        std::weak_ptr<ExtensionResourceVerifier> verifier;
    };
    static std::string keyFor(const outside::URL& url);
    mutable std::mutex mutex_;
    std::map<std::string, Registration> extensions_;  // guarded by mutex_, by "<scheme>://<host>"
};

}  // namespace Velloway
