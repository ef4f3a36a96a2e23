// The template application bundle of a standalone web app: the folder the web app runs from,
// whose "Contents/Info.plist" holds what the app knows of itself (its manifest among others).
// Its place is $LUMORA_WEB_APP_BUNDLE, unless a host sets it.
//
// Writing into the bundle happens between a begin and a finalize: begin takes an exclusive lock
// on the bundle (so two processes of the app never write it at once), finalize flushes the
// folder and lets go. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>

// The information property list key of the application's category type.
extern const char* const KRTDesqBundleLSApplicationCategoryTypeKey;

std::optional<std::filesystem::path> lumora_templateApplicationBundlePath();
// None goes back to the environment's answer.
void lumora_setTemplateApplicationBundlePath(std::optional<std::filesystem::path> path);

// False when there is no bundle, its Contents folder is missing, or another update of it is in
// progress (in this process or another).
bool lumora_updateTemplateApplicationBundle();
// False when no update is in progress or the folder could not be flushed.
bool lumora_finalizeTemplateApplicationBundle();
