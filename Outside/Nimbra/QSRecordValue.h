// The typed value of one record field: text, integer, floating point, date, bytes, a
// reference to another record, an asset, or a list of those. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Value.h"
#include "Outside/Nimbra/QSAsset.h"
#include "Outside/Nimbra/QSRecordZoneID.h"

enum class QSReferenceAction : std::int64_t { None = 0, DeleteSelf = 1 };

struct QSReference {
    QSRecordID recordID;
    QSReferenceAction action = QSReferenceAction::None;

    friend bool operator==(const QSReference&, const QSReference&) = default;
};

// List is a vector of the class itself, which works because std::vector accepts an element type
// that is still incomplete here.
class QSRecordValue {
public:
    using List = std::vector<QSRecordValue>;
    using Storage = std::variant<std::string, std::int64_t, double, outside::Date, outside::Data, QSReference,
                                 QSAsset, List>;

    // A default value is empty text, not the absence of a field; QSRecord::setObject takes an
    // empty optional for that.
    QSRecordValue() : storage_(std::string()) {}
    // The pointer must not be null, since std::string is built from it. Without this overload a
    // literal would need two conversions and could not be passed as a value directly.
    QSRecordValue(const char* s) : storage_(std::string(s)) {}
    QSRecordValue(std::string s) : storage_(std::move(s)) {}
    QSRecordValue(std::int64_t i) : storage_(i) {}
    // Without this overload a plain int would convert equally well to std::int64_t and to double,
    // and the call would be ambiguous.
    QSRecordValue(int i) : storage_(static_cast<std::int64_t>(i)) {}
    QSRecordValue(double d) : storage_(d) {}
    QSRecordValue(outside::Date d) : storage_(d) {}
    QSRecordValue(outside::Data d) : storage_(std::move(d)) {}
    QSRecordValue(QSReference r) : storage_(std::move(r)) {}
    QSRecordValue(QSAsset a) : storage_(std::move(a)) {}
    QSRecordValue(List l) : storage_(std::move(l)) {}

    const Storage& storage() const { return storage_; }
    Storage& storage() { return storage_; }

    // Null when the field holds another type. The pointer leads into this value, so it must not
    // outlive it or a change of its type.
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    std::optional<std::int64_t> asInt64() const;
    std::optional<double> asDouble() const;
    const outside::Data* asData() const { return std::get_if<outside::Data>(&storage_); }
    std::optional<outside::Date> asDate() const;
    const QSReference* asReference() const { return std::get_if<QSReference>(&storage_); }
    const QSAsset* asAsset() const { return std::get_if<QSAsset>(&storage_); }
    QSAsset* asAsset() { return std::get_if<QSAsset>(&storage_); }
    const List* asList() const { return std::get_if<List>(&storage_); }

    // The type counts as well as the content: the integer 1 and the double 1.0 are different
    // values.
    friend bool operator==(const QSRecordValue&, const QSRecordValue&) = default;

private:
    Storage storage_;
};
