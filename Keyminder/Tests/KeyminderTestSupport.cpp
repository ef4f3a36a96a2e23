#include "Keyminder/Tests/KeyminderTestSupport.h"

#include <cstdlib>
#include <fstream>

namespace keyminder_test {

bool independentlyVerified(const outside::Value& input, const std::filesystem::path& dir) {
    auto text = outside::json::encode(input);
    if (!text) return false;
    const auto path = dir / "verifier-input.json";
    std::ofstream(path) << *text;
    const std::string command = std::string("/usr/bin/python3 ") + KEYMINDER_VERIFIER " " + path.string();
    return std::system(command.c_str()) == 0;
}

}  // namespace keyminder_test
