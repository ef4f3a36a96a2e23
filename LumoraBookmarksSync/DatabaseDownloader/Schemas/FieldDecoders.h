// Field decoders of the cloud database downloader: each turns the raw value of one record
// field into something a person can read in the dump (a string, a number, a date, bytes or a
// property-list object), and tells the dump which kind of column the field gets, whether it is
// read from the record's encrypted values and whether it is redacted. Decoders are immutable
// and report no errors: a value one cannot read gives nothing, or comes back unchanged.
//
// Thread-safe (no mutable state).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAttributeValueTransformer.h"
#include "Outside/Base/Value.h"
#include "Outside/Nimbra/QSRecord.h"

enum class FieldColumnKind : std::uint8_t { text, real, integer, date, blob, runtimeTyped };

// A value on its way into the dump: a property-list value, or a reference or asset as the
// record holds it.
using DumpValue = std::variant<outside::Value, QSReference, QSAsset>;
// The raw field value in that form (a list's references and assets become their text).
DumpValue dumpValueOfRecordValue(const QSRecordValue& value);

// The text form of identifiers in the dump: "record:(zone:owner)" and "zone:owner".
std::string recordIDDumpText(const QSRecordID& recordID);
std::string zoneIDDumpText(const QSRecordZoneID& zoneID);

// One line on standard output (whole, even when several threads print).
void printDownloaderLine(const std::string& line);

class FieldDecoder {
public:
    virtual ~FieldDecoder() = default;
    virtual bool isEncrypted() const = 0;
    virtual bool redact() const = 0;
    virtual FieldColumnKind columnKind() const = 0;
    virtual std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const = 0;
};
using FieldDecoderRef = std::shared_ptr<const FieldDecoder>;

// Decodes raw bytes holding a keyed archive.
class ArchivedBlobDecoder {
public:
    virtual ~ArchivedBlobDecoder() = default;
    virtual std::optional<outside::Value> decodeBlob(const outside::Data& data) const = 0;
};
using ArchivedBlobDecoderRef = std::shared_ptr<const ArchivedBlobDecoder>;

// The three properties every member stores.
struct FieldDecoderTraits {
    FieldColumnKind columnKind = FieldColumnKind::text;
    bool isEncrypted = false;
    bool redact = false;
};

class TraitsFieldDecoder : public FieldDecoder {
public:
    explicit TraitsFieldDecoder(FieldDecoderTraits traits) : traits_(traits) {}
    bool isEncrypted() const override { return traits_.isEncrypted; }
    bool redact() const override { return traits_.redact; }
    FieldColumnKind columnKind() const override { return traits_.columnKind; }

private:
    FieldDecoderTraits traits_;
};

// The value unchanged.
class PlainFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// A reference: its target's text form, with " (DeleteSelf)" for the delete-self action.
class ReferenceFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// A reference's text form as above; any other value unchanged.
class ReferenceOrPlainFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// An asset: the bytes of its local file; nothing without a readable file.
class AssetFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// The record's default position (encrypted, else plain) as text; the raw value is not used.
class PositionFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// UTF-8 bytes to text.
class WindowsStringFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// UTF-8 bytes of a URL to its absolute string.
class WindowsURLFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// A keyed archive of a string.
class ArchivedStringFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// A keyed archive of one object of `archivedClass` (a date, a number): the object. A value that
// is not bytes comes back unchanged.
class ArchivedObjectFieldDecoder final : public TraitsFieldDecoder {
public:
    ArchivedObjectFieldDecoder(CloudBookmarkObjectClass archivedClass, FieldDecoderTraits traits) : TraitsFieldDecoder(traits), archivedClass_(archivedClass) {}
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;

private:
    CloudBookmarkObjectClass archivedClass_;
};

// A keyed archive of a URL: its absolute string.
class ArchivedURLFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// Bytes as lower-case hexadecimal text.
class HexDataFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// A property list, possibly zlib-compressed: the parsed object.
class HistoryDataFieldDecoder final : public TraitsFieldDecoder {
public:
    using TraitsFieldDecoder::TraitsFieldDecoder;
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;
};

// A keyed archive whose class is named by another field of the record (read from its
// encrypted values): the known decoder of that name, else every known class in turn, else the
// raw bytes. Prints a warning line for each fallback.
class DiscriminatedValueFieldDecoder final : public TraitsFieldDecoder {
public:
    DiscriminatedValueFieldDecoder(std::string discriminatorKey, std::map<std::string, ArchivedBlobDecoderRef> knownDecoders,
                                   FieldDecoderTraits traits)
        : TraitsFieldDecoder(traits), discriminatorKey_(std::move(discriminatorKey)), knownDecoders_(std::move(knownDecoders)) {}
    const std::string& discriminatorKey() const { return discriminatorKey_; }
    const std::map<std::string, ArchivedBlobDecoderRef>& knownDecoders() const { return knownDecoders_; }
    std::optional<DumpValue> decode(const QSRecordValue& raw, const QSRecord& record) const override;

private:
    std::string discriminatorKey_;
    std::map<std::string, ArchivedBlobDecoderRef> knownDecoders_;
};

// A keyed archive of `archivedClass`, which may also hold `additionalClasses`.
class KeyedArchiveDecoder final : public ArchivedBlobDecoder {
public:
    explicit KeyedArchiveDecoder(CloudBookmarkObjectClass archivedClass, std::vector<CloudBookmarkObjectClass> additionalClasses = {})
        : archivedClass_(archivedClass), additionalClasses(std::move(additionalClasses)) {}
    std::optional<outside::Value> decodeBlob(const outside::Data& data) const override;

private:
    CloudBookmarkObjectClass archivedClass_;

public:
    std::vector<CloudBookmarkObjectClass> additionalClasses;
};

// Archived bytes holding an archived named colour option: its description text.
class NamedColorOptionDecoder final : public ArchivedBlobDecoder {
public:
    std::optional<outside::Value> decodeBlob(const outside::Data& data) const override;
};
