#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQuirks.h"

std::int64_t KRTAutomaticPasswordChangeQuirks::customUserAgentTypeForHost(std::string_view) { return 0; }
