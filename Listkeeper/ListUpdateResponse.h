// One answer of the list server, checked and turned into a DatabaseUpdate. The answer is
// outside input: every member is checked for type and range in a fixed order, the first
// failure is logged and leaves the response invalid, and only a valid response hands out its
// update. Not thread-safe; built and used on the server's queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Cloakwise/RemoteList.h"
#include "Outside/Base/Value.h"
#include "Listkeeper/DatabaseUpdate.h"

namespace Backend {

inline constexpr std::string_view responseTypeKey = "responseType";
inline constexpr std::string_view newListStateKey = "newListState";
inline constexpr std::string_view checksumKey = "checksum";
inline constexpr std::string_view nextUpdateDurationKey = "nextUpdateDuration";
inline constexpr std::string_view deletesKey = "deletes";
inline constexpr std::string_view additionsKey = "additions";
inline constexpr std::string_view responseTypeValueFull = "FULL_LIST";
inline constexpr std::string_view responseTypeValueDiff = "DIFF_LIST";

// Limits on an answer. A list is asked for again at least this often, whatever the server says.
inline constexpr std::int64_t kMaximumNextUpdateDurationSeconds = 30LL * 24 * 3600;
// Bodies larger than this are refused before parsing (the HTTP session refuses them too).
inline constexpr std::size_t kMaximumResponseBytes = std::size_t{32} << 20;

class ListUpdateResponse {
public:
    enum class ResponseType : std::uint8_t { Full = 1, Diff = 2 };

    // Parses `data`, the body of the answer (nothing after a transport failure).
    ListUpdateResponse(RemoteList list, const std::optional<outside::Data>& data);
    // For tests that stand in for the list server: a valid response handing out `update`, or an
    // invalid one without it.
    static ListUpdateResponse withUpdateForTesting(std::optional<DatabaseUpdate> update);

    bool isValid() const { return m_isValid; }
    // Kept for logs and tests only: both kinds are applied alike (DatabaseUpdate::apply).
    ResponseType responseType() const { return responseType_; }
    // The update; the response is invalid afterwards. Aborts on an invalid response.
    DatabaseUpdate takeUpdate();

    // The leading decimal number of `text` after optional white space and a sign, 0 without
    // one; nothing when it does not fit in 64 bits.
    static std::optional<std::int64_t> leadingInteger(std::string_view text);

private:
    void parse(RemoteList list, const outside::Data& data);

    ResponseType responseType_ = ResponseType::Full;
    DatabaseUpdate update_;
    bool m_isValid = false;
};

}  // namespace Backend
