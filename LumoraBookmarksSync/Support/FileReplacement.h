// Replacing one file by a copy of another: the copy is written beside the destination first and
// renamed over it, so the destination is never half there; the source stays where it is (a
// downloaded asset's file is the record cache's and may serve other records).
#pragma once

#include <filesystem>
#include <system_error>

std::error_code lumora_replaceItemAtURL(const std::filesystem::path& destination, const std::filesystem::path& source);
