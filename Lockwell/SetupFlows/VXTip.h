// One tip the password manager may show: its identifier, title and message. A plain value.
#pragma once

#include <string>

struct VXTip {
    std::string id;
    std::string title;
    std::string message;
    friend bool operator==(const VXTip&, const VXTip&) = default;
};
