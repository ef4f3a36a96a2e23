/*
 * Hashes an app by its joined identifiers, or 0 without a tolvanID_.
 */
#include "Panemoor/Extensions/KRTAvailableAppWithExtension.h"

#include <functional>

std::size_t KRTAvailableAppWithExtension::hash() const {
    if (!tolvanID_) return 0;
    return std::hash<std::string>{}(*tolvanID_ + platformSpecificBundleID_.value_or(std::string()));
}
