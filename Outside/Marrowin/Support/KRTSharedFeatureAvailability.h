// Feature switches the browser and its interface libraries share, read at the moment of use
// from the password manager's defaults (vx_defaults) with a built-in default. Thread-safe.
#pragma once

class KRTSharedFeatureAvailability {
public:
    // Whether suggestions made on the device from local data (the For You section) are on.
    static bool areLocalQuillaSuggestionsEnabled();
    static void setLocalQuillaSuggestionsEnabled(bool enabled);
    // Whether open and recently closed tabs are grouped into topics (on by default).
    static bool isPageClusteringEnabled();
    static void setPageClusteringEnabled(bool enabled);
    // Whether the start page offers to resume browsing from recently viewed pages (on by default).
    static bool isResumeBrowsingEnabled();
    static void setResumeBrowsingEnabled(bool enabled);
};
