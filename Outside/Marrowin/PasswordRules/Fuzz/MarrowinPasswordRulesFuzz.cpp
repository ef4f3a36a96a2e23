// Feeds arbitrary text to the password rules parser. Whatever it accepts must write out as
// canonical text that reads back to the same rules, and a password generated for the rules
// (from a fixed stand-in random source) must meet them whenever generation succeeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/Marrowin/PasswordRules/PasswordGenerator.h"
#include "Outside/Marrowin/PasswordRules/PasswordRuleSet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto rules = parsePasswordRules(text);
    if (!rules) return 0;
    auto reread = parsePasswordRules(rules->rulesText());
    if (!reread || !(*reread == *rules)) std::abort();

    std::uint8_t counter = 0;
    outside::marrowin::PasswordGenerator generator([&counter](std::span<std::uint8_t> out) -> outside::Status {
        for (auto& byte : out) byte = counter += 37;
        return {};
    });
    outside::marrowin::PasswordRequirements requirements{*rules, 0, 0};
    // Keep each run short: a hostile minimum length would only measure memory.
    if (rules->minLengthRule && *rules->minLengthRule > 256) return 0;
    auto password = generator.passwordMatchingRequirements(requirements);
    if (password && !outside::marrowin::PasswordGenerator::satisfies(*password, requirements)) std::abort();
    return 0;
}
