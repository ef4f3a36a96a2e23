#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

std::string KRTLookUpLocalizedString(std::string_view englishText, std::optional<std::string_view>) {
    // The library ships English only so far: every table entry would be its own key.
    return std::string(englishText);
}
