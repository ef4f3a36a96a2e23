#include "Outside/Velloway/TranslatedFileURL/ExtensionURLTranslator.h"

#include "Outside/Base/AsciiCase.h"

namespace Velloway {

ExtensionURLTranslator& ExtensionURLTranslator::shared() {
    static ExtensionURLTranslator* translator = new ExtensionURLTranslator;
    return *translator;
}

std::string ExtensionURLTranslator::keyFor(const outside::URL& url) {
    return outside::asciiLowercase(url.scheme()) + "://" + outside::asciiLowercase(url.host().value_or(""));
}

void ExtensionURLTranslator::addExtension(const outside::URL& baseURI, const outside::URL& resourceURL, std::string displayName,
                                          std::weak_ptr<ExtensionResourceVerifier> verifier) {
    auto folder = resourceURL.filePath();
    if (!folder || !baseURI.host()) return;
    std::lock_guard lock(mutex_);
    extensions_[keyFor(baseURI)] = Registration{folder->lexically_normal(), std::move(displayName), std::move(verifier)};
}

void ExtensionURLTranslator::removeExtension(const outside::URL& baseURI) {
    std::lock_guard lock(mutex_);
    extensions_.erase(keyFor(baseURI));
}

bool ExtensionURLTranslator::hasExtension(const outside::URL& baseURI) const {
    std::lock_guard lock(mutex_);
    return extensions_.count(keyFor(baseURI)) > 0;
}

std::optional<std::string> ExtensionURLTranslator::displayNameForExtension(const outside::URL& baseURI) const {
    std::lock_guard lock(mutex_);
    auto found = extensions_.find(keyFor(baseURI));
    if (found == extensions_.end()) return std::nullopt;
    return found->second.displayName;
}

namespace {
bool staysBeneath(const std::filesystem::path& folder, const std::filesystem::path& file) {
    std::error_code error;
    const auto resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    const auto resolvedFile = std::filesystem::weakly_canonical(file, error);
    if (error) return false;
    auto inFolder = resolvedFolder.begin();
    auto inFile = resolvedFile.begin();
    for (; inFolder != resolvedFolder.end(); ++inFolder, ++inFile) {
        if (inFolder->empty()) continue;  // the folder's trailing separator
        if (inFile == resolvedFile.end() || *inFile != *inFolder) return false;
    }
    return true;
}
}  // namespace

std::optional<outside::URL> ExtensionURLTranslator::fileURLForExtensionURL(const outside::URL& extensionURL, bool tellVerifier) const {
    Registration registration;
    {
        std::lock_guard lock(mutex_);
        auto found = extensions_.find(keyFor(extensionURL));
        if (found == extensions_.end()) return std::nullopt;
        registration = found->second;
    }
    // The path comes from a page: it is taken component by component and may not climb out
    // of the extension's folder ("..") or name another place (an absolute component).
    std::filesystem::path file = registration.resources;
    for (const auto& component : std::filesystem::path(extensionURL.path()).relative_path()) {
        if (component == "..") return std::nullopt;
        if (component.empty() || component == ".") continue;
        file /= component;
    }
    // Nor through a link: the file's resolved form (links followed, as far as the path exists)
    // must still be beneath the folder's own resolved form, so a link in the folder that points
    // elsewhere names nothing rather than serving what it points at.
    if (!staysBeneath(registration.resources, file)) return std::nullopt;
    auto fileURL = outside::URL::fileURL(file);
    if (!fileURL) return std::nullopt;
    if (auto verifier = tellVerifier ? registration.verifier.lock() : nullptr) verifier->verifyExtensionResourceAtExtensionURL(extensionURL, *fileURL);
    return fileURL;
}

}  // namespace Velloway
