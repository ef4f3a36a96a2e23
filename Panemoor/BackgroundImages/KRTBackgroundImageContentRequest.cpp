/*
 * Compares requests by identity first, then class, then UUID string, so the downcast happens only
 * between matching classes.
 */
#include "Panemoor/BackgroundImages/KRTBackgroundImageContentRequest.h"

bool KRTBackgroundImageContentRequest::isEqual(const KRTSiteMetadataRequest& other) const {
    if (&other == this) return true;
    if (!isSameClass(other)) return false;
    return static_cast<const KRTBackgroundImageContentRequest&>(other)._uuidString == _uuidString;
}
