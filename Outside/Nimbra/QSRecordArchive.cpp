#include "Outside/Nimbra/QSRecordArchive.h"

#include "Outside/Nimbra/_NimbraWire.h"

outside::Data QSArchiveRecord(const QSRecord& record) {
    const auto text = outside::nimbra::wire::recordTextInBuffer(record);
    // Bytes to bytes, in one copy (from chars, the copy went a byte at a time).
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return outside::Data(bytes, bytes + text.size());
}

std::optional<QSRecord> QSUnarchiveRecord(const outside::Data& data) {
    auto record = outside::nimbra::wire::decodeRecordText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!record) return std::nullopt;
    return std::move(*record);
}
