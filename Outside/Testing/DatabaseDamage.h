// Damage to an SQLite file that only SQLite's whole-file check finds: the first page of its
// free list overwritten. Reading the tables never visits a free page; a write that takes
// pages from the free list would build on the damage. For tests of stores that must find
// such damage, and set the file aside, before they write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace outside::testing {

// Overwrites the first free-list page of the database file (all of its changes checkpointed
// into it) and answers true, or false when the file has no free page.
inline bool damageFreeListOf(const std::filesystem::path& database) {
    std::fstream file(database, std::fstream::binary | std::fstream::in | std::fstream::out);
    unsigned char header[40] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    auto bigEndian = [&](std::size_t at) {
        return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) | (std::uint32_t{header[at + 2]} << 8) |
               std::uint32_t{header[at + 3]};
    };
    const std::uint32_t pageSize = header[16] == 0 && header[17] == 1 ? 65536u : (std::uint32_t{header[16]} << 8) | header[17];
    const std::uint32_t firstTrunk = bigEndian(32);
    if (firstTrunk == 0 || bigEndian(36) == 0) return false;
    file.seekp(static_cast<std::streamoff>(firstTrunk - 1) * pageSize);
    file << std::string(pageSize, '\x5a');
    return static_cast<bool>(file.flush());
}

}  // namespace outside::testing
