// Builds list data (a 72-byte header, then rule text) for the tests.
#pragma once

#include <string>
#include <string_view>

#include "Cloakwise/ArrayView.h"
#include "Cloakwise/ListDataHelpers.h"

namespace cloakwise_test {

inline std::string listData(std::string_view ruleText, std::uint8_t list = 1) {
    Cloakwise::ListHeader header;
    header.remoteList = list;
    auto bytes = header.bytes();
    std::string data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    data.append(ruleText);
    return data;
}

inline Platform::ByteView view(const std::string& data) { return Platform::toByteView(data); }

}  // namespace cloakwise_test
