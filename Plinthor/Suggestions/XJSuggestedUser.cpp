#include "Plinthor/Suggestions/XJSuggestedUser.h"

#include <cstdio>
#include <mutex>

namespace {

// Length in UTF-16 code units, as the suggestions are measured where they are shown.
std::size_t utf16Length(const std::string& s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += bytes == 4 ? 2 : 1;
        i += bytes;
    }
    return units;
}

}  // namespace

int XJSuggestedUser::compare(const XJSuggestedUser& other) const {
    if (usageFrequency_ != other.usageFrequency_) return usageFrequency_ > other.usageFrequency_ ? -1 : 1;
    const auto a = utf16Length(value_);
    const auto b = utf16Length(other.value_);
    if (a != b) return a < b ? -1 : 1;
    const int c = value_.compare(other.value_);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string XJSuggestedUser::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<XJSuggestedUser: " + std::string(address) + "; value = \"" + value_ + "\"; type = " + std::to_string(type_) +
           "; usageFrequency = " + std::to_string(usageFrequency_) + ">";
}

void XJSuggestedUser::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("suggestedUserValue", value_);
    coder.encodeInt64("suggestedUserType", type_);
    coder.encodeInt64("suggestedUserUsageFrequency", usageFrequency_);
}

void XJSuggestedUser::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(kArchiveClassName), [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            auto value = c.decodeString("suggestedUserValue");
            if (!value) return nullptr;
            auto type = c.decodeInt64("suggestedUserType");
            // An unknown kind (compared as an unsigned number) reads as "any".
            if (static_cast<std::uint64_t>(type) >= 3) type = XJSuggestedUserTypeAll;
            auto user = std::make_shared<XJSuggestedUser>(std::move(*value), type);
            user->setUsageFrequency(c.decodeInt64("suggestedUserUsageFrequency"));
            return user;
        });
    });
}
