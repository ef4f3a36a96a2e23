// What one answer of the list server asks the service to do to a stored list: install a new
// header, remove stored rules by position, and add new rules. Built by the list update
// response, moved through the server, applied by the list's DatabaseHandle. Move-only.
//
// Positions are the list server's: they count every rule it sent, an empty one or one that
// begins with "#" included. Such rules are stored as lines like any other (readers that match
// rules skip them) and the stored list is read back for an update with every line in place,
// so later positions do not shift. A rule holding a line feed or a NUL cannot be read back as
// one line: appendNewRule() refuses it and the caller refuses the whole update.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Cloakwise/ListDataHelpers.h"

namespace Backend {

// The 72-byte header of a list file, as a value.
using DatabaseHeader = Cloakwise::ListHeader;

class DatabaseUpdate {
public:
    DatabaseUpdate() = default;
    explicit DatabaseUpdate(const DatabaseHeader& header) : header(header) { this->header.reserved = {}; }
    DatabaseUpdate(DatabaseUpdate&& other) noexcept;
    DatabaseUpdate& operator=(DatabaseUpdate&& other) noexcept;
    DatabaseUpdate(const DatabaseUpdate&) = delete;
    DatabaseUpdate& operator=(const DatabaseUpdate&) = delete;

    // True for a rule that reads back from a list file as one line, exactly as written.
    static bool isStorableRule(std::string_view rule);

    void appendIndexToRemove(std::uint32_t index) { indexesToRemove.push_back(index); }
    // False (and nothing appended) for a rule that is not storable.
    [[nodiscard]] bool appendNewRule(std::string rule);

    // Removes the indexed entries of `rules` (positions in the list as given), appends the new
    // rules and sorts byte-wise. A full list and a difference are applied alike: stored rules
    // that the answer does not remove stay. False, with the update unchanged, when an index is
    // out of range or a new rule is not storable; the caller then discards `rules`.
    bool apply(std::vector<std::string>& rules);

    // The same as views: `rules` (the stored list, in the order stored) becomes the list after
    // this update, its entries views of the stored texts and of this update's new rules, which
    // are sorted here and stay in the update. The views hold while both live and the update's
    // rules are left alone.
    bool apply(std::vector<std::string_view>& rules);

    // "Update(<n> removed; <m> added; new state := <Base64 of the state>)".
    std::string description() const;

    DatabaseHeader header;
    std::vector<std::uint32_t> indexesToRemove;
    std::vector<std::string> newRules;
};

}  // namespace Backend
