// The identifier of the browser's default profile, shared by every caller that names profiles
// (the web views' data stores, the tab group and extension state engines). Every other profile
// is named by the string form of its UUID.
#pragma once

inline constexpr const char* KRTDefaultProfileIdentifier = "DefaultProfile";
