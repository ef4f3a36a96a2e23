// One password the password generator made for a site: where it was made (the host, absent
// for a page without a protection space, as in private browsing), the password and when.
// A value; safe to share between threads.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Date.h"

struct VXGeneratedPassword {
    std::optional<std::string> host;
    std::string password;
    outside::Date creationDate;
    friend bool operator==(const VXGeneratedPassword&, const VXGeneratedPassword&) = default;
};
