/*
 * Makes a uniquely named directory with mkdtemp, which writes the final name into `pattern`, and
 * deletes the tree on destruction, ignoring errors so the destructor does not throw.
 */
#include "Outside/Testing/TemporaryDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace outside::testing {

TemporaryDirectory::TemporaryDirectory() {
    auto base = std::filesystem::temp_directory_path() / "lumora-test-XXXXXX";
    std::string pattern = base.string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace outside::testing
