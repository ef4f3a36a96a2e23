// Confines the calling process to an embedded sandbox profile (the IPC layer's profile language,
// with its ${NAME} parameters filled from `parameters`). Answers false, having logged why, when
// the sandbox cannot be set up; the caller must then not go on.
#pragma once

#include <cstddef>
#include <map>
#include <string>

bool KRTInitializeSandboxWithEmbeddedProfile(const char* profile, std::size_t length,
                                             const std::map<std::string, std::string>& parameters = {});
