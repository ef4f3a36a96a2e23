// The stored form of a start page layout. Format 1, the syncable form, is a CBOR map
// {"format": 1, "sections": [{"identifier", "enabled", "dataSource"}, ...]}; format 0, the
// older form, an array of the identifiers of the enabled sections. Stored bytes are outside
// input: anything that does not decode to a well-formed list is refused with an error.
//
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionManagerStorage.h"

inline constexpr const char* KRTStartPageSectionSerializationErrorDomain = "com.zantic.Velloway.StartPageSectionSerialization";
enum class KRTStartPageSectionSerializationErrorCode : std::int64_t {
    Malformed = 1,          // not a layout in any known format
    UnexpectedFormat = 2,   // a known format other than the one expected, and no fallback allowed
    Unencodable = 3,        // a descriptor without an identifier
};

class KRTStartPageSectionSerialization {
public:
    // At most this many sections are read from stored bytes.
    static constexpr std::size_t kMaximumNumberOfSections = 256;

    // Format 1 bytes of `descriptors`. `existingSyncableData` is what is stored now; the format
    // carries nothing over from it. None (with `error` set) when a descriptor has no identifier.
    static std::optional<outside::Data> encodeSectionsAsSyncableData(const std::vector<KRTStartPageSectionDescriptor>& descriptors,
                                                                     const std::optional<outside::Data>& existingSyncableData,
                                                                     std::optional<outside::Error>* error);
    // The descriptors in `data`; none for no data (no error), or, with `error` set, for bytes
    // that are not a layout of `expectedFormat` (or of an older format when fallbacks are
    // allowed). A section named twice is read once.
    static std::optional<std::vector<KRTStartPageSectionDescriptor>> decodeSectionsFromData(const std::optional<outside::Data>& data,
                                                                                            std::int64_t expectedFormat,
                                                                                            bool allowingFallbackFormats,
                                                                                            std::optional<outside::Error>* error);
};
