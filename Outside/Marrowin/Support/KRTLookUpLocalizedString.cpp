#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

#include <map>
#include <mutex>

#include "Outside/Base/Bundle.h"

std::string KRTLookUpLocalizedString(std::string_view englishText, std::optional<std::string_view> key, std::optional<std::string_view>,
                                     KRTLibraryHandle library) {
    // Each library's bundle is looked for once; without one, the English text is the answer.
    static std::mutex mutex;
    static std::map<std::string, std::optional<outside::Bundle>, std::less<>> bundles;
    std::optional<outside::Bundle> bundle;
    {
        std::lock_guard lock(mutex);
        auto it = bundles.find(library.bundleName);
        if (it == bundles.end()) {
            auto found = outside::Bundle::named(library.bundleName);
            it = bundles.emplace(std::string(library.bundleName), found ? std::optional<outside::Bundle>(*found) : std::nullopt).first;
        }
        bundle = it->second;
    }
    if (!bundle) return std::string(englishText);
    return bundle->localizedString(key.value_or(englishText), englishText);
}
