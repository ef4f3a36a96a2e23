// The error domain the sync service uses for errors of its connections (1: the caller lacks the
// sync agent entitlement; 2: end-to-end encryption is unavailable on the account).
#pragma once

inline constexpr const char* KRTCloudBookmarksErrorDomain = "KRTCloudBookmarksErrorDomain";
