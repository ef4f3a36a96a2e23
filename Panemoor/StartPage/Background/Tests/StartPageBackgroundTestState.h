// Puts back what start page background tests change: the stored backgrounds and the keys of
// the browser's defaults the manager reads and writes.
#pragma once

#include <filesystem>
#include <string_view>

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"

// Returns the process to an unset state, so a test doesn't see what an earlier one stored. A
// folder that doesn't exist is no error to remove_all, so this may run before anything was saved.
// The keys are removed, not written with a default, so a later read finds no value at all.
inline void resetStartPageBackgroundState() {
    std::filesystem::remove_all(*Velloway::lumora_startPageBackgroundImageFolderURL().filePath());
    auto defaults = lumora_browserDefaults();
    for (std::string_view key : {std::string_view(KRTShowBackgroundImagePreferenceKey), KRTLastKnownStartPageAppearancePreferenceKey,
                                 KRTLastKnownStartPageBackgroundImageNameKey, std::string_view(KRTTabGroupsWithSpecifiedStartPageBackgroundImage),
                                 std::string_view(KRTProfilesWithSpecifiedStartPageBackgroundImage),
                                 std::string_view("StartPagePopoverUsesDefaultBackground"), std::string_view("DidRecomputeStartPageAppearanceAfterFixes")})
        defaults->removeObject(key);
    // The setter is static, so a test that set the flag would otherwise pass it on to the next.
    KRTStartPageBackgroundManager::setShouldSkipPostProcessingForTesting(false);
}
