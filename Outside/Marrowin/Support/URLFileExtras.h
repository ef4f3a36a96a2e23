// File URLs of the browser's libraries, which name files and folders by their paths.
#pragma once

#include <filesystem>

// The folder `url` names: `url` itself when it names a folder (it ends in a separator, or the
// file system holds a folder there), otherwise the folder that encloses it.
std::filesystem::path lumora_removingFileComponentIfPresent(const std::filesystem::path& url);
