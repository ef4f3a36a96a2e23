// How one field of a bookmark-family record is kept in the cloud record: a transformer turns
// the local value (as the bookmark database keeps it) into the stored record value and back,
// says whether the stored value belongs among the record's encrypted values, and when a local
// value counts as empty. A reference transformer specialises itself for the zone of the record
// at hand, so references are always read and written in the zone of the record holding them.
//
// No transformer fails loudly: whatever cannot be turned yields no value (a null local value),
// which callers take as an absent field. Local URLs are their absolute strings; a local asset
// is the path of its file.
//
// Immutable; the shared instances may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Nimbra/QSRecord.h"

// The kind of value a transformer's forward operation gives.
enum class CloudBookmarkTransformedValueClass { AnyValue, Data, Reference, Asset, String };

class CloudBookmarkAttributeValueTransformer : public std::enable_shared_from_this<CloudBookmarkAttributeValueTransformer> {
public:
    virtual ~CloudBookmarkAttributeValueTransformer() = default;

    // As a value transformer's defaults: forward gives any value, and reverse is allowed.
    virtual CloudBookmarkTransformedValueClass transformedValueClass() const { return CloudBookmarkTransformedValueClass::AnyValue; }
    virtual bool allowsReverseTransformation() const { return true; }

    // The plain transformer: the value as it stands (text, numbers, dates, bytes).
    static std::shared_ptr<const CloudBookmarkAttributeValueTransformer> defaultTransformer();

    virtual bool attributeRequiresEncryption() const { return false; }
    // Whether the stored value is an asset (copied into place rather than written).
    virtual bool isAssetTransformer() const { return false; }
    virtual std::shared_ptr<const CloudBookmarkAttributeValueTransformer> transformerForRecord(const QSRecord& record) const;
    virtual bool isEmptyValue(const outside::Value& value) const { return value.isNull(); }

    virtual std::optional<QSRecordValue> transformedValue(const outside::Value& value) const;
    virtual outside::Value reverseTransformedValue(const QSRecordValue& value) const;
    // No stored value for a null local value; a null local value for no stored value.
    std::optional<QSRecordValue> transformedValueOrNull(const outside::Value& value) const;
    outside::Value reverseTransformedValueOrNull(const QSRecordValue* value) const;
};
using CloudBookmarkTransformerRef = std::shared_ptr<const CloudBookmarkAttributeValueTransformer>;

// JSON, compressed. `rootJSONObjectType` restricts the root: "array", "dictionary" or none.
class CloudBookmarkCompressedJSONValueTransformer : public CloudBookmarkAttributeValueTransformer {
public:
    explicit CloudBookmarkCompressedJSONValueTransformer(std::optional<outside::Value::Type> rootJSONObjectType = std::nullopt)
        : root_(rootJSONObjectType) {}
    // Any root (hides the plain transformer of the base under the same name).
    static CloudBookmarkTransformerRef defaultTransformer();
    static CloudBookmarkTransformerRef jsonArrayTransformer();
    static CloudBookmarkTransformerRef jsonDictionaryTransformer();

    std::optional<outside::Value::Type> rootJSONObjectType() const { return root_; }
    CloudBookmarkTransformedValueClass transformedValueClass() const override { return CloudBookmarkTransformedValueClass::Data; }
    std::optional<QSRecordValue> transformedValue(const outside::Value& value) const override;
    outside::Value reverseTransformedValue(const QSRecordValue& value) const override;

private:
    std::optional<outside::Value::Type> root_;
};

// A record name ↔ a reference to that record in `recordZoneID`.
class CloudBookmarkQSReferenceValueTransformer : public CloudBookmarkAttributeValueTransformer {
public:
    CloudBookmarkQSReferenceValueTransformer(QSRecordZoneID recordZoneID, QSReferenceAction action = QSReferenceAction::None)
        : zone_(std::move(recordZoneID)), action_(action) {}
    const QSRecordZoneID& recordZoneID() const { return zone_; }
    QSReferenceAction action() const { return action_; }
    CloudBookmarkTransformedValueClass transformedValueClass() const override { return CloudBookmarkTransformedValueClass::Reference; }

    CloudBookmarkTransformerRef transformerForRecord(const QSRecord& record) const override;
    std::optional<QSRecordValue> transformedValue(const outside::Value& value) const override;
    outside::Value reverseTransformedValue(const QSRecordValue& value) const override;

private:
    QSRecordZoneID zone_;
    QSReferenceAction action_;
};

// The kinds of local value an encrypted object may hold.
enum class CloudBookmarkObjectClass { String, URL, Number, Date, Data, Array, Dictionary, PositionSortValue };

// A value archived into bytes kept among the encrypted values: a keyed archive (Outside/Base/
// KeyedArchive.h) whose root object is the value as an object of its class (an array's elements
// and a dictionary's values objects of theirs), read back allowing only `objectClasses`. With
// exactly one allowed class the value must be of it both ways; with several it is archived as
// what it is. Values stored by earlier versions ({"class", "root"} in CBOR) still read.
class CloudBookmarkEncryptedObjectValueTransformer : public CloudBookmarkAttributeValueTransformer {
public:
    // There is no transformer without allowed classes.
    explicit CloudBookmarkEncryptedObjectValueTransformer(CloudBookmarkObjectClass objectClass) : classes_{objectClass} {}
    explicit CloudBookmarkEncryptedObjectValueTransformer(std::set<CloudBookmarkObjectClass> objectClasses) : classes_(std::move(objectClasses)) {}
    explicit CloudBookmarkEncryptedObjectValueTransformer(const std::vector<CloudBookmarkObjectClass>& objectClasses)
        : classes_(objectClasses.begin(), objectClasses.end()) {}
    const std::set<CloudBookmarkObjectClass>& objectClasses() const { return classes_; }
    CloudBookmarkTransformedValueClass transformedValueClass() const override { return CloudBookmarkTransformedValueClass::Data; }

    bool attributeRequiresEncryption() const override { return true; }
    std::optional<QSRecordValue> transformedValue(const outside::Value& value) const override;
    outside::Value reverseTransformedValue(const QSRecordValue& value) const override;

private:
    std::set<CloudBookmarkObjectClass> classes_;
};

// A file path ↔ an asset of that file.
class CloudBookmarkQSAssetValueTransformer : public CloudBookmarkAttributeValueTransformer {
public:
    CloudBookmarkTransformedValueClass transformedValueClass() const override { return CloudBookmarkTransformedValueClass::Asset; }
    bool isAssetTransformer() const override { return true; }
    std::optional<QSRecordValue> transformedValue(const outside::Value& value) const override;
    outside::Value reverseTransformedValue(const QSRecordValue& value) const override;
};

// Text as its UTF-8 bytes among the encrypted values.
class CloudBookmarkWindowsCompatibleStringValueTransformer : public CloudBookmarkAttributeValueTransformer {
public:
    CloudBookmarkTransformedValueClass transformedValueClass() const override { return CloudBookmarkTransformedValueClass::Data; }
    bool attributeRequiresEncryption() const override { return true; }
    bool isEmptyValue(const outside::Value& value) const override;
    std::optional<QSRecordValue> transformedValue(const outside::Value& value) const override;
    outside::Value reverseTransformedValue(const QSRecordValue& value) const override;
};

// A URL as the UTF-8 bytes of its absolute string among the encrypted values.
class CloudBookmarkWindowsCompatibleURLValueTransformer : public CloudBookmarkAttributeValueTransformer {
public:
    CloudBookmarkTransformedValueClass transformedValueClass() const override { return CloudBookmarkTransformedValueClass::Data; }
    bool attributeRequiresEncryption() const override { return true; }
    bool isEmptyValue(const outside::Value& value) const override;
    std::optional<QSRecordValue> transformedValue(const outside::Value& value) const override;
    outside::Value reverseTransformedValue(const QSRecordValue& value) const override;
};

// The identity hash component of a URL: its absolute string. Forward only.
class CloudBookmarkURLIdentityHashValueTransformer : public CloudBookmarkAttributeValueTransformer {
public:
    CloudBookmarkTransformedValueClass transformedValueClass() const override { return CloudBookmarkTransformedValueClass::String; }
    bool allowsReverseTransformation() const override { return false; }
    bool attributeRequiresEncryption() const override { return true; }
    bool isEmptyValue(const outside::Value& value) const override;
    std::optional<QSRecordValue> transformedValue(const outside::Value& value) const override;
    outside::Value reverseTransformedValue(const QSRecordValue&) const override { return {}; }
};
