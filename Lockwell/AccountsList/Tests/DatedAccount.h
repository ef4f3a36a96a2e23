// A made-up account for the list tests: titled, with the user and site named after the title,
// created (and so last edited) at `created` when given.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"

inline VXAccount datedAccount(const std::string& title, std::optional<outside::Date> created = std::nullopt) {
    VXAccount::MockData data;
    data.user = title;
    data.customTitle = title;
    data.userVisibleDomain = title + ".example";
    data.creationDate = created;
    return VXAccount(std::move(data));
}
