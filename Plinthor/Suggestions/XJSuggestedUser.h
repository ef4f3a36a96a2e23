// One user name to suggest in a user-name field: its text, its kind (0 any, 1 e-mail address,
// 2 other user name) and how many saved accounts use it. Archivable; compared by value only.
//
// A value object: copies are independent. Not synchronised (the frequency is counted by the
// provider on its queue before the user is handed out).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"

using XJSuggestedUserType = std::int64_t;
inline constexpr XJSuggestedUserType XJSuggestedUserTypeAll = 0;
inline constexpr XJSuggestedUserType XJSuggestedUserTypeEmail = 1;
inline constexpr XJSuggestedUserType XJSuggestedUserTypeNonEmail = 2;

class XJSuggestedUser final : public outside::SecureCoding {
public:
    static constexpr std::string_view kArchiveClassName = "XJSuggestedUser";

    XJSuggestedUser(std::string value, XJSuggestedUserType type) : value_(std::move(value)), type_(type) {}
    static std::shared_ptr<XJSuggestedUser> suggestedUserWithValue(std::string value, XJSuggestedUserType type) {
        return std::make_shared<XJSuggestedUser>(std::move(value), type);
    }

    const std::string& value() const { return value_; }
    XJSuggestedUserType type() const { return type_; }
    std::int64_t usageFrequency() const { return usageFrequency_; }
    void setUsageFrequency(std::int64_t frequency) { usageFrequency_ = frequency; }

    // Ascending order puts the best first: more used, then shorter, then by text.
    int compare(const XJSuggestedUser& other) const;
    bool isEqual(const XJSuggestedUser& other) const { return value_ == other.value_; }
    std::size_t hash() const { return std::hash<std::string>{}(value_); }
    std::string description() const;

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static void registerArchiveClass();

private:
    std::string value_;
    XJSuggestedUserType type_ = XJSuggestedUserTypeAll;
    std::int64_t usageFrequency_ = 0;
};

using XJSuggestedUserPtr = std::shared_ptr<XJSuggestedUser>;
