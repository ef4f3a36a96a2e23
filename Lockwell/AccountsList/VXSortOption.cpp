/*
 * Checks a stored number before it becomes a sort option, so that the name lookup gets one of the
 * four known cases.
 */
#include "Lockwell/AccountsList/VXSortOption.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

std::optional<VXSortOption> sortOptionFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<VXSortOption>(raw);
}

std::string displayName(VXSortOption option) {
    switch (option) {
    case VXSortOption::title: return KRTLookUpLocalizedString("Title", "Title (sorting option)");
    case VXSortOption::website: return KRTLookUpLocalizedString("Website", "Website (sorting option)");
    case VXSortOption::dateCreated: return KRTLookUpLocalizedString("Date Created");
    case VXSortOption::dateEdited: return KRTLookUpLocalizedString("Date Edited");
    }
    // Every enumerator returns above; only a value cast from another number gets here.
    return {};
}
