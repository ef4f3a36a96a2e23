#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

#include <map>
#include <mutex>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/BundleRegistry.h"
#include "Outside/Base/StringTable.h"

namespace {

// Each library's bundle is looked for once, and again after a bundle name was registered anew
// (a host or a test pointing a name elsewhere); without one, every look-up answers the English
// text.
std::optional<outside::Bundle> libraryBundle(KRTLibraryHandle library) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<outside::Bundle>, std::less<>> bundles;
    static std::uint64_t generation = 0;
    std::lock_guard lock(mutex);
    if (const auto now = outside::bundleRegistrationGeneration(); now != generation) {
        bundles.clear();
        generation = now;
    }
    auto it = bundles.find(library.bundleName);
    if (it == bundles.end()) {
        auto found = outside::Bundle::named(library.bundleName);
        it = bundles.emplace(std::string(library.bundleName), found ? std::optional<outside::Bundle>(*found) : std::nullopt).first;
    }
    return it->second;
}

}  // namespace

std::string KRTLookUpLocalizedString(KRTLocalizedStringLiteral englishText, std::optional<std::string_view> key, std::optional<std::string_view>,
                                     KRTLibraryHandle library) {
    const auto bundle = libraryBundle(library);
    if (!bundle) return std::string(englishText);
    return bundle->localizedString(key.value_or(englishText), englishText);
}

std::string KRTLocalizedString(std::string_view key, KRTLibraryHandle library, std::optional<std::string_view> table) {
    const auto bundle = libraryBundle(library);
    if (!bundle) return std::string(key);
    return bundle->localizedString(key, key, table.value_or(std::string_view{}));
}

outside::LocalizedPluralFormat KRTLookUpLocalizedFormat(std::string_view key, KRTLibraryHandle library) {
    outside::LocalizedPluralFormat entry{std::string(key), {}, {}};
    const auto bundle = libraryBundle(library);
    if (!bundle) return entry;
    for (const auto& language : outside::Bundle::lookupLanguages()) {
        auto strings = bundle->stringTable({}, language);
        if (!strings) continue;
        const auto text = (*strings)->text(key);
        if (!text) continue;
        entry.format = *text;
        entry.language = (*strings)->language();
        static constexpr std::string_view opening = "%#@";
        for (std::size_t at = text->find(opening); at != std::string::npos; at = text->find(opening, at)) {
            const std::size_t nameStart = at + opening.size();
            const std::size_t closing = text->find('@', nameStart);
            if (closing == std::string::npos) break;
            const std::string name = text->substr(nameStart, closing - nameStart);
            if (auto forms = (*strings)->pluralForms(std::string(key) + "#" + name)) entry.variables.emplace(name, *forms);
            at = closing + 1;
        }
        break;
    }
    return entry;
}

std::optional<std::string> KRTLookUpLocalizedPluralString(std::string_view key, std::uint64_t count, KRTLibraryHandle library) {
    const auto bundle = libraryBundle(library);
    if (!bundle) return std::nullopt;
    std::string form = bundle->localizedPluralString(key, count);
    // The bundle answers the key itself for an entry it does not have.
    if (form == key) return std::nullopt;
    // An entry whose format is made of plural variables ("%#@numberOfAccounts@") keeps each
    // variable's forms under "<key>#<name>": each variable becomes its form for the count, as the
    // localised format chooses it. A variable the table has no forms of leaves the format as it
    // is (it then fails to fill).
    if (form.find("%#@") == std::string::npos) return form;
    const auto entry = KRTLookUpLocalizedFormat(key, library);
    std::size_t variables = 0;
    for (std::size_t at = entry.format.find("%#@"); at != std::string::npos; at = entry.format.find("%#@", at + 3)) ++variables;
    const std::vector<outside::Value> counts(variables, outside::Value(count));
    if (auto resolved = outside::resolvingPluralVariables(entry, counts)) return std::move(resolved).value();
    return form;
}
