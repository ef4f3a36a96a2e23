// A secret drawn either as itself or as a fixed row of bullets, so a masked value never tells
// its length. `obfuscatedPasswordBullets` is that row: U+2022 repeated the default strong
// password length, made once for the process.
//
// `VXObfuscatedText` draws the bullets on one line while `isObfuscated`, else `value` within
// the line limit set around it (none means no limit); both without hyphenation and marked
// privacy sensitive when `isSensitive`. Main queue only.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

const std::string& obfuscatedPasswordBullets();

struct VXObfuscatedText {
    std::string value;
    bool isObfuscated = true;
    bool isSensitive = true;

    bool operator==(const VXObfuscatedText&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
