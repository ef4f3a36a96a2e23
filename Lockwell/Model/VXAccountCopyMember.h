// The copyable fields of an account, in menu order, and what copying one of them yields.
// Plain values; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>

enum class VXAccountCopyMember { userName, password, verificationCode, website };

inline constexpr std::array<VXAccountCopyMember, 4> VXAccountCopyMemberAllCases = {
    VXAccountCopyMember::userName, VXAccountCopyMember::password, VXAccountCopyMember::verificationCode,
    VXAccountCopyMember::website};

// The text a copy puts on the pasteboard; sensitive text is to expire from it.
struct VXAccountCopyValue {
    std::string text;
    bool isSensitive = false;
    friend bool operator==(const VXAccountCopyValue&, const VXAccountCopyValue&) = default;
};
