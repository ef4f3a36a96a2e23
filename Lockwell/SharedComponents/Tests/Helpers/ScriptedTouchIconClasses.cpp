#include "Lockwell/SharedComponents/Tests/Helpers/ScriptedTouchIconClasses.h"

#include <mutex>
#include <optional>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconControllerLibraries.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Marrowin/Support/KRTSiteMetadataClasses.h"
#include "Outside/Marrowin/Support/LumoraBrowserClasses.h"

namespace scriptedtouchicons {

namespace {

std::mutex mutex;
// Guarded by the mutex: the provider answered (none when it holds null), or the real one.
std::optional<std::shared_ptr<void>> scriptedCache;
bool managersFail = false;
std::optional<std::optional<std::string>> askedInjectedBundleURL;
const PasswordManagerTouchIconCacheClass* realCacheClass = nullptr;
const KRTSiteMetadataManagerClass* realManagerClass = nullptr;

const PasswordManagerTouchIconCacheClass cacheClass{
    [] {
        {
            std::lock_guard lock(mutex);
            if (scriptedCache) return *scriptedCache;
        }
        return realCacheClass->sharedCache();
    },
    [] { return realCacheClass->defaultBackgroundColor(); },
    [](const std::optional<std::string>& title, const std::optional<outside::URL>& url, const outside::imaging::IconColor& backgroundColor,
       bool shouldRemoveGrammaticalArticles, std::int64_t fontWeight, std::int64_t fontDesign, double fontSize) {
        return realCacheClass->generateFavoritesIconForTitle(title, url, backgroundColor, shouldRemoveGrammaticalArticles, fontWeight,
                                                             fontDesign, fontSize);
    }};

// The real class's calls, but for the making of a manager.
KRTSiteMetadataManagerClass managerClass{};

std::shared_ptr<void> makeManager(const std::optional<std::string>& injectedBundleURL) {
    {
        std::lock_guard lock(mutex);
        askedInjectedBundleURL = injectedBundleURL;
        if (managersFail) return nullptr;
    }
    return realManagerClass->initWithInjectedBundleURL(injectedBundleURL);
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        LumoraLibrary();
        realCacheClass = static_cast<const PasswordManagerTouchIconCacheClass*>(
            outside::runtime::lookUpClass(PasswordManagerTouchIconCacheClass::kClassName));
        realManagerClass = static_cast<const KRTSiteMetadataManagerClass*>(outside::runtime::lookUpClass(KRTSiteMetadataManagerClass::kClassName));
        managerClass = *realManagerClass;
        managerClass.initWithInjectedBundleURL = makeManager;
        outside::runtime::registerClass(PasswordManagerTouchIconCacheClass::kClassName, &cacheClass);
        outside::runtime::registerClass(KRTSiteMetadataManagerClass::kClassName, &managerClass);
    });
}

void answerSharedCacheWith(std::shared_ptr<KRTSiteMetadataProvider> provider) {
    std::lock_guard lock(mutex);
    scriptedCache = std::static_pointer_cast<void>(std::move(provider));
}

void answerSharedCacheAsUsual() {
    std::lock_guard lock(mutex);
    scriptedCache.reset();
}

void failToMakeSiteMetadataManagers(bool fail) {
    std::lock_guard lock(mutex);
    managersFail = fail;
}

std::optional<std::optional<std::string>> lastInjectedBundleURL() {
    std::lock_guard lock(mutex);
    return askedInjectedBundleURL;
}

}  // namespace scriptedtouchicons
