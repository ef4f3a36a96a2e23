/*
 * Turns a key, table and optional count into a bundle lookup, through a closure holding its own
 * bundle.
 */
#include "Outside/UI/BundleLocalizer.h"

namespace outside::ui {

Localizer localizerFor(Bundle bundle) {
    return Localizer{[bundle](const std::string& key, const std::string& table, std::optional<long long> count) {
        // A count of -3 takes the plural form of 3.
        if (count) return bundle.localizedPluralString(key, static_cast<std::uint64_t>(*count < 0 ? -*count : *count), table);
        return bundle.localizedString(key, {}, table);
    }};
}

}  // namespace outside::ui
