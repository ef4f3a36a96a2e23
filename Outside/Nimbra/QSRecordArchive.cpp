#include "Outside/Nimbra/QSRecordArchive.h"

#include "Outside/Nimbra/_NimbraWire.h"

outside::Data QSArchiveRecord(const QSRecord& record) {
    auto text = outside::nimbra::wire::encodeRecordText(record);
    return outside::Data(text.begin(), text.end());
}

std::optional<QSRecord> QSUnarchiveRecord(const outside::Data& data) {
    auto j = outside::nimbra::wire::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!j) return std::nullopt;
    auto record = outside::nimbra::wire::decodeRecord(*j);
    if (!record) return std::nullopt;
    return std::move(*record);
}
