// Every test program runs in a home of its own (Outside/Testing/PrivateTestHome.cpp): this
// program is one of them, so it checks the promise the others rely on.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "Outside/Base/FileSystem.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What a program started from here sees: the environment is how a started service learns
// where home is.
std::string startedProgramSees(const char* name) {
    const std::string command = std::string("printf %s \"$") + name + "\"";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return "(not started)";
    std::string out;
    std::array<char, 256> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
    return out;
}

TEST(PrivateTestHome, TheProgramAndWhatItStartsUseAFreshHomeInsteadOfTheUsers) {
    const std::filesystem::path root = environment("LUMORA_PRIVATE_TEST_HOME");
    ASSERT_FALSE(root.empty());
    ASSERT_TRUE(std::filesystem::is_directory(root));

    const struct {
        const char* variable;
        const char* leaf;
    } cases[] = {{"HOME", "home"},   {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                 {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& c : cases) {
        EXPECT_EQ(environment(c.variable), (root / c.leaf).string()) << c.variable;
        EXPECT_EQ(startedProgramSees(c.variable), (root / c.leaf).string()) << c.variable;
        EXPECT_TRUE(std::filesystem::is_directory(root / c.leaf)) << c.variable;
    }
    EXPECT_EQ(outside::xdg::dataHome(), root / "data");

    // Never the account's own home, whatever the caller's environment said.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        const std::filesystem::path real = entry->pw_dir;
        EXPECT_NE(std::filesystem::weakly_canonical(root), std::filesystem::weakly_canonical(real));
        EXPECT_NE(std::filesystem::weakly_canonical(root / "home"), std::filesystem::weakly_canonical(real));
    }
}

}  // namespace
