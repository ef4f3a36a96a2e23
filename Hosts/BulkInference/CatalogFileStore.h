// The application store this desktop lacks, stood in by one catalog answer read from a file:
// every catalog search gets it. Its bag names no real catalog host, and nothing is sent anywhere.
#pragma once

#include <filesystem>

#include "Outside/Base/Result.h"

namespace lumora::bulk_inference {

// Reads the answer (a JSON object) from `file` and makes the stand-in the shared store service;
// fails, installing nothing, when the file cannot be read or holds no JSON object.
outside::Status installCatalogFileStore(const std::filesystem::path& file);

}  // namespace lumora::bulk_inference
