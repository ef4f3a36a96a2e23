// A password or another secret (a recovery key) as read-only monospaced text. With
// `isObfuscated` it shows the fixed row of bullets until the pointer rests on it; with
// `enableOneClickCopy` a click copies the real value, also while it is masked. A hidden masked
// copy underneath keeps the view at least as large as the bullets, so revealing never shrinks it.
//
// Main queue only; the hover flag is the view's own state.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct VXPasswordText {
    std::string password;
    bool enableOneClickCopy = false;
    std::string oneClickCopyLabel;
    bool isObfuscated = false;
    outside::ui::Alignment alignment;

    bool operator==(const VXPasswordText&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
