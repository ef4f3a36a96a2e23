// The record schema as a table of cases: transformers both ways and their edge cases, the
// configuration sets and how records find their configuration, the record extras, the merge
// rules of one item against a remote record, and the moved-bookmark manager's loop breaking.
#include <gtest/gtest.h>

#include <pthread.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugger.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkMovedBookmarkManager.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordWrapper.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/QSShare.h"
#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace bookmark_schema_tests {

using outside::Value;
using Config = CloudBookmarkItemConfiguration;

// A bare record in the bookmarks zone: no state, generation, parent or title is set. A case that
// depends on a field has to add it, and the cases about absent fields rely on this emptiness.
QSRecord schemaRecord(const std::string& type, const std::string& name) { return QSRecord(type, QSRecordID(name, lumora_bookmarksRecordZoneID())); }

// Runs a table of local values through transformedValueOrNull and, where something came out, back
// through the reverse. The parts after the table cover what a table row cannot express: stored
// data that the forward direction would not produce, the emptiness rule, and the class each
// transformer declares.
TEST(CloudBookmarkTransformers, ForwardAndBackAndTheirEdges) {
    const auto& zone = lumora_bookmarksRecordZoneID();
    const CloudBookmarkQSReferenceValueTransformer reference(zone);
    // Differs from `reference` in the action alone, so its output is a well-formed reference in
    // the right zone that `reference` must still refuse to read back.
    const CloudBookmarkQSReferenceValueTransformer deleting(zone, QSReferenceAction::DeleteSelf);
    const CloudBookmarkWindowsCompatibleStringValueTransformer text;
    const CloudBookmarkWindowsCompatibleURLValueTransformer url;
    const CloudBookmarkEncryptedObjectValueTransformer strings(CloudBookmarkObjectClass::String);
    const CloudBookmarkEncryptedObjectValueTransformer several(std::set{CloudBookmarkObjectClass::String, CloudBookmarkObjectClass::Number});
    // The same two classes as `several`, handed over as a vector and in the other order. Both
    // constructors have to lead to the same set of accepted kinds.
    const CloudBookmarkEncryptedObjectValueTransformer severalFromArray(std::vector{CloudBookmarkObjectClass::Number, CloudBookmarkObjectClass::String});
    const auto& json = *Config::positionAttributeValueTransformer();

    // The transformer is held by reference, so the objects above must outlive the table. When
    // `stored` is false the reverse is not run, and `back` is just a filler in that row.
    struct Case {
        const char* what;
        const CloudBookmarkAttributeValueTransformer& transformer;
        Value local;
        bool stored;  // forward gives a value
        Value back;   // what reverse gives of it
    };
    // The local form of a position as it is nested in an item: a dictionary with the key
    // DefaultPosition, whose own dictionary holds the digits. The outermost value has to be a
    // dictionary, which is why the array row below is refused.
    const Value::Dictionary position{{"DefaultPosition", Value(Value::Dictionary{{"Digits", Value(Value::Array{Value(3)})}})}};
    // A value of the wrong kind is refused, not converted. The number 3 does not become the text
    // "3", and 5 gives nothing with `strings` but goes through `several`, whose set includes
    // numbers, and returns as 5. An empty record name is refused too, since a reference needs a
    // name to point at.
    const Case cases[] = {
        {"reference", reference, Value("F1"), true, Value("F1")},
        {"empty name is no reference", reference, Value(""), false, Value()},
        {"text", text, Value("Grüße"), true, Value("Grüße")},
        {"number is no text", text, Value(3), false, Value()},
        {"url", url, Value("https://example.com/a?b"), true, Value("https://example.com/a?b")},
        {"not a url", url, Value("no url at all"), false, Value()},
        {"one class, right kind", strings, Value("s"), true, Value("s")},
        {"one class, wrong kind", strings, Value(5), false, Value()},
        {"several classes", several, Value(5), true, Value(5)},
        {"several classes from an array", severalFromArray, Value("s"), true, Value("s")},
        {"position", json, Value(position), true, Value(position)},
        {"array is no position", json, Value(Value::Array{Value(1)}), false, Value()},
    };
    for (const auto& c : cases) {
        // The forward result is optional: absence means that the field is not to be written.
        // Checking has_value against the row first separates a refusal from a value that was
        // stored but reads back differently.
        auto stored = c.transformer.transformedValueOrNull(c.local);
        EXPECT_EQ(stored.has_value(), c.stored) << c.what;
        if (stored) {
            EXPECT_EQ(c.transformer.reverseTransformedValue(*stored), c.back) << c.what;
        }
    }
    // A reference with another action, or from another zone, does not read back.
    EXPECT_TRUE(reference.reverseTransformedValue(*deleting.transformedValue(Value("F1"))).isNull());
    // The record name is the same F1 and no action is named here; the zone "Other" is what makes
    // this reference foreign to a transformer bound to the bookmarks zone.
    EXPECT_TRUE(reference.reverseTransformedValue(QSRecordValue(QSReference{QSRecordID("F1", QSRecordZoneID("Other"))})).isNull());
    // Corrupt stored data reads as nothing.
    EXPECT_TRUE(json.reverseTransformedValue(QSRecordValue(outside::Data{0, 0, 0, 9, 1, 2})).isNull());
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so this data cannot be text. The reverse
    // answers with a null value instead of passing on a damaged string.
    EXPECT_TRUE(text.reverseTransformedValue(QSRecordValue(outside::Data{0xff, 0xfe})).isNull());
    // Three bytes that do not open as a keyed archive. The outcome is the same null value that a
    // disallowed class gives, so a caller cannot tell the two apart from the result.
    EXPECT_TRUE(strings.reverseTransformedValue(QSRecordValue(outside::Data{1, 2, 3})).isNull());
    // Emptiness is the transformer's.
    EXPECT_TRUE(text.isEmptyValue(Value("")));
    // Emptiness agrees with the forward direction here: a number gives no text, so to the text
    // transformer it counts as empty. The same holds below for a string that is not a URL.
    EXPECT_TRUE(text.isEmptyValue(Value(4)));
    EXPECT_TRUE(url.isEmptyValue(Value("not a url")));
    EXPECT_FALSE(url.isEmptyValue(Value("https://example.com/")));
    // The default transformer passes values through, so an empty string is a real value to it. A
    // field with this transformer can hold "" while a text field with "" counts as having nothing.
    EXPECT_FALSE(CloudBookmarkAttributeValueTransformer::defaultTransformer()->isEmptyValue(Value("")));
    // The two null inputs: a missing stored field, given as a null pointer, reads as a null value,
    // and a null local value produces no stored value. Callers can therefore pass on the result of
    // a field lookup without testing it first.
    EXPECT_TRUE(text.reverseTransformedValueOrNull(nullptr).isNull());
    EXPECT_FALSE(text.transformedValueOrNull(Value()).has_value());
    // What each kind of transformer's forward gives, and whether it reads back.
    using K = CloudBookmarkTransformedValueClass;
    const CloudBookmarkQSAssetValueTransformer asset;
    const CloudBookmarkURLIdentityHashValueTransformer identity;
    // What each transformer declares about itself. Encrypted objects, JSON, text and URLs all
    // arrive as Data, references and assets have classes of their own, and the identity hash is a
    // one-way String: a hash cannot be turned back into a URL, so its `reverse` is false.
    const struct {
        const char* what;
        const CloudBookmarkAttributeValueTransformer& transformer;
        K forward;
        bool reverse;
    } kinds[] = {
        {"plain", *CloudBookmarkAttributeValueTransformer::defaultTransformer(), K::AnyValue, true},
        {"json", json, K::Data, true},
        {"reference", reference, K::Reference, true},
        {"encrypted", strings, K::Data, true},
        {"asset", asset, K::Asset, true},
        {"text", text, K::Data, true},
        {"url", url, K::Data, true},
        {"url identity", identity, K::String, false},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(k.transformer.transformedValueClass(), k.forward) << k.what;
        EXPECT_EQ(k.transformer.allowsReverseTransformation(), k.reverse) << k.what;
    }
    // The forward class of the identity hash is String, which does not reveal that the attribute
    // must go among the encrypted values. That requirement is a separate property and is checked
    // separately.
    EXPECT_TRUE(identity.attributeRequiresEncryption());
    // A reference transformer follows the zone of the record it is used for.
    auto elsewhere = reference.transformerForRecord(QSRecord("BookmarkLeaf", QSRecordID("x", QSRecordZoneID("TabGroup-1"))));
    // The cast is unchecked, so it relies on transformerForRecord giving back a transformer of the
    // same kind. The zone then has to be the record's TabGroup-1 and no longer the bookmarks zone
    // that `reference` was made with.
    EXPECT_EQ(static_cast<const CloudBookmarkQSReferenceValueTransformer&>(*elsewhere).recordZoneID(), QSRecordZoneID("TabGroup-1"));
}

// Encrypted objects are written as keyed archives, the value the root object of its class; they
// read back allowing only the transformer's classes, nested ones too. What earlier versions
// wrote ({"class", "root"} in CBOR) still reads.
TEST(CloudBookmarkTransformers, EncryptedObjectsAreKeyedArchivesAndTheEarlierFormStillReads) {
    using C = CloudBookmarkObjectClass;
    const CloudBookmarkEncryptedObjectValueTransformer strings(C::String);
    const CloudBookmarkEncryptedObjectValueTransformer dates(C::Date);
    const CloudBookmarkEncryptedObjectValueTransformer urls(C::URL);
    const auto& positions = *Config::encryptedPositionAttributeValueTransformer();
    // The forward direction looks at the class of the outermost value alone: `containers` allows
    // arrays and dictionaries, yet below it writes arrays holding numbers, dates and strings. The
    // reader checks nested values as well. This pairing is what lets the table produce archives
    // that `arrays` has to refuse.
    const CloudBookmarkEncryptedObjectValueTransformer containers(std::set{C::Array, C::Dictionary});
    const CloudBookmarkEncryptedObjectValueTransformer arrays(std::set{C::Array, C::Number});

    // The archive is opened by hand, as plain CBOR, so that the stored layout itself is pinned
    // down. A round trip alone would still pass if writer and reader changed their format
    // together, and data already stored would then become unreadable.
    auto written = strings.transformedValue(Value("Grüße"));
    ASSERT_TRUE(written && written->asData());
    auto archive = outside::cbor::decode(*written->asData());
    ASSERT_TRUE(archive.ok());
    EXPECT_EQ(*archive->find("$archiver"), Value("outside.KeyedArchive"));
    // `find` gives a null pointer for a missing key, so the second lookup is made when $top exists
    // and skipped otherwise. A missing root then fails the assertion below instead of being
    // dereferenced.
    const Value* root = archive->find("$top") ? archive->find("$top")->find(outside::KeyedArchive::kRootObjectKey) : nullptr;
    ASSERT_TRUE(root && root->find("$class"));
    EXPECT_EQ(*root->find("$class"), Value("CloudBookmarkString"));

    // Digits are 16-bit values, so 65535 is the largest one possible. Together with the small 3
    // and a string beside the array, it covers number, array, string and dictionary in one
    // archive.
    const Value position(Value::Dictionary{{"Digits", Value(Value::Array{Value(3), Value(65535)})}, {"DeviceIdentifier", Value("D1")}});
    // The half second would be lost if dates were stored as whole seconds. A half is exact in
    // binary floating point, so comparing for equality is valid after the round trip.
    const outside::Date added = outside::Date{720000000.5};
    // Writer and reader are separate because the interesting rows pair different ones: data that
    // is valid for the transformer that wrote it and not allowed for the one that reads it.
    struct Case {
        const char* what;
        const CloudBookmarkAttributeValueTransformer& writer;
        const CloudBookmarkAttributeValueTransformer& reader;
        Value local;
        Value back;
    };
    // The two mixed rows show that one disallowed element spoils the whole value. The array of a
    // date and a string comes back as null, not as an empty or shortened array, and the array with
    // the dictionary {"k": 1} is null although the 1 inside would be allowed.
    const Case cases[] = {
        {"a string", strings, strings, Value("Grüße"), Value("Grüße")},
        {"a date", dates, dates, Value(added), Value(added)},
        {"a URL", urls, urls, Value("https://example.com/"), Value("https://example.com/")},
        {"a position with its elements", positions, positions, position, position},
        {"a string read as a date", strings, dates, Value("s"), Value()},
        {"numbers inside an array, where numbers are allowed", containers, arrays, Value(Value::Array{Value(1), Value(2)}),
         Value(Value::Array{Value(1), Value(2)})},
        {"a date and a string inside an array, where only numbers are allowed", containers, arrays, Value(Value::Array{Value(added), Value("s")}),
         Value()},
        {"a dictionary inside an array, where dictionaries are not allowed", containers, arrays,
         Value(Value::Array{Value(Value::Dictionary{{"k", Value(1)}})}), Value()},
    };
    for (const auto& c : cases) {
        // Writing has to succeed in all rows, also in those that expect a null result. That places
        // the refusal in the reader; without the assertion a writer that stored nothing would look
        // the same.
        auto stored = c.writer.transformedValue(c.local);
        ASSERT_TRUE(stored) << c.what;
        EXPECT_EQ(c.reader.reverseTransformedValue(*stored), c.back) << c.what;
    }
    {
        // The captured logs live in a block of their own, so the lines of this unreadable value
        // are not mixed with those of the next block, which asserts that such a line is absent.
        CapturedLogs logs;
        EXPECT_TRUE(strings.reverseTransformedValue(QSRecordValue(outside::Data{1, 2, 3})).isNull());
        EXPECT_EQ(logs.lineStartingWith("KeyedArchiver: Failed to read from cloud bookmark transformed value data: ").empty(), false);
    }
    {
        CapturedLogs logs;
        // A date archive is intact, it merely holds a class that `strings` does not allow. The
        // result is null as for garbage, but the log must stay quiet, since "Failed to read" is
        // reserved for data that does not open.
        EXPECT_TRUE(strings.reverseTransformedValue(*dates.transformedValue(Value(added))).isNull()) << "a class not allowed";
        EXPECT_TRUE(logs.lineStartingWith("KeyedArchiver: Failed to read").empty()) << "an archive that opened is not logged as unreadable";
    }

    // Builds the earlier stored form directly, because the transformers now write archives. Its
    // class names are lowercase words such as "string" and "date", unlike the names found under
    // $class.
    auto earlier = [](const char* className, Value value) {
        return QSRecordValue(*outside::cbor::encode(Value(Value::Dictionary{{"class", Value(className)}, {"root", std::move(value)}})));
    };
    EXPECT_EQ(strings.reverseTransformedValue(earlier("string", Value("kept"))), Value("kept"));
    EXPECT_EQ(positions.reverseTransformedValue(earlier("dictionary", position)), position);
    EXPECT_EQ(dates.reverseTransformedValue(earlier("date", Value(added))), Value(added));
    // The class rule applies to the earlier form as well: a number is well-formed there, but
    // `strings` allows strings alone, so the older format is no way around the check.
    EXPECT_TRUE(strings.reverseTransformedValue(earlier("number", Value(5))).isNull()) << "a class not allowed";
}

// The stored bytes may hold the position's JSON unchanged or compressed, and the reader has to
// accept both, along with streams that zlib's own defaults produced. Both lengths of position go
// through all of these paths.
TEST(CloudBookmarkTransformers, PositionsReadBackStoredCompressedOrAsEarlierWritersCompressedThem) {
    const auto& json = *Config::positionAttributeValueTransformer();
    // The digits run upwards from 30000, so in JSON each takes five characters and a comma. Two
    // digits leave a short text, while 40 digits (30000 to 30039) add about 240 characters that
    // share their beginnings and so compress well.
    auto positionWithDigits = [](int count) {
        Value::Array digits;
        for (int i = 0; i < count; ++i) digits.emplace_back(Value(30000 + i));
        return Value(Value::Dictionary{{"Digits", Value(std::move(digits))}, {"DeviceIdentifier", Value("6F1C2A7E-0B3D-4E59-9A21-3C5D7E9F1B2D")}});
    };
    // As an earlier writer made them: the length, then zlib's default stream.
    auto compressedByDefault = [](const std::string& text) {
        // compressBound gives the worst-case size of the stream, so `compress` cannot run out of
        // room here. The four extra bytes in front are for the length.
        outside::Data out(4 + compressBound(static_cast<uLong>(text.size())));
        // Writes the length of the uncompressed text with the highest byte first. A text of 300
        // bytes is 0x12C, so the shifts by 24, 16, 8 and 0 give the bytes 0, 0, 1 and 44.
        for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(text.size() >> (24 - 8 * i));
        // `length` works in both directions: going in it is the room behind the four length bytes,
        // and coming out it is the number of bytes the stream really took. The resize below
        // depends on the second meaning to cut off the unused tail.
        uLongf length = static_cast<uLongf>(out.size() - 4);
        EXPECT_EQ(compress(out.data() + 4, &length, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size())), Z_OK);
        out.resize(4 + length);
        return out;
    };
    struct Case {
        const char* what;
        int digits;
        bool textAsItIs;  // the text is in the bytes unchanged, else they are shorter than it
    };
    // The two rows lie on either side of the writer's choice. Two digits must leave the text as it
    // is and 40 must compress it; the exact point at which the writer switches is left open by
    // these cases.
    for (const auto& c : {Case{"a usual position is stored", 2, true}, Case{"a long one is compressed", 40, false}}) {
        const Value position = positionWithDigits(c.digits);
        const std::string text = *outside::json::encode(position);
        const auto written = json.transformedValue(position);
        ASSERT_TRUE(written && written->asData()) << c.what;
        const outside::Data& bytes = *written->asData();
        // Searches for the whole JSON text inside the stored bytes. Finding it proves that it was
        // stored unchanged, whatever stands before or after it, so this check does not fix the
        // framing.
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end(), c.textAsItIs) << c.what;
        if (!c.textAsItIs) EXPECT_LT(bytes.size(), text.size()) << c.what;
        EXPECT_EQ(json.reverseTransformedValue(*written), position) << c.what;
        // The compressed form is read for the short position too, although the writer itself would
        // store that one plainly. The reader must go by the stored bytes, not by how long the
        // position turns out to be.
        EXPECT_EQ(json.reverseTransformedValue(QSRecordValue(compressedByDefault(text))), position) << c.what;
    }
}

TEST(CloudBookmarkItemConfigurations, RecordsFindTheirConfigurationInOrder) {
    // Reading list items and bookmarks share the record type BookmarkLeaf. What tells them apart
    // is the parent reference, so the record needs this one to match the reading list
    // configuration.
    auto readingListItem = schemaRecord("BookmarkLeaf", "r1");
    readingListItem.setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID(KRTCloudBookmarkListRecordNameReadingList, lumora_bookmarksRecordZoneID())}));
    struct Case {
        QSRecord record;
        Config::Ref expected;
    };
    // The order inside the configuration set matters for the first two rows, since a leaf would
    // also suit the plain bookmark configuration. Lists go by record name: the favorites bar's
    // name gives type 1 and an ordinary name such as f1 gives type 0. TabGroup belongs to another
    // set and finds nothing.
    const Case cases[] = {
        {readingListItem, Config::readingListItemConfiguration()},
        {schemaRecord("BookmarkLeaf", "b1"), Config::bookmarkConfiguration()},
        {schemaRecord("BookmarkList", KRTCloudBookmarkListRecordNameFavoritesBar), Config::bookmarkFolderConfigurationWithType(1)},
        {schemaRecord("BookmarkList", "f1"), Config::bookmarkFolderConfigurationWithType(0)},
        {schemaRecord("TabGroup", "t"), nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Config::configurationForRecord(Config::cloudBookmarkConfigurations(), c.record), c.expected) << c.record.recordID().recordName;
    }
    // Folder types run from 0 to 3. The first number past the end and a negative one both give
    // null, so a type taken from stored data has to be checked before the result is used.
    EXPECT_EQ(Config::bookmarkFolderConfigurationWithType(4), nullptr);
    EXPECT_EQ(Config::bookmarkFolderConfigurationWithType(-1), nullptr);
    // The record type alone does not make a leaf a reading list item, so that configuration
    // declines when asked about the type. The bookmark configuration is the one that answers for
    // BookmarkLeaf.
    EXPECT_FALSE(Config::readingListItemConfiguration()->canParseRecordType("BookmarkLeaf"));
    EXPECT_TRUE(Config::bookmarkConfiguration()->canParseRecordType("BookmarkLeaf"));
    // Groups: a tab's pin state shares its title's generation; identity hash follows the title.
    EXPECT_EQ(Config::tabGroupTabConfiguration()->generationKeyForKey("IsPinned"), "TitleURLAndIdentityHash");
    // Attributes in one group share a single generation, so they win or lose a merge together. A
    // bookmark's hash is made from title and URL and belongs with both; a folder has no URL, hence
    // the shorter group name below.
    EXPECT_EQ(Config::bookmarkConfiguration()->generationKeyForKey("IdentityHash"), "TitleURLAndIdentityHash");
    EXPECT_EQ(Config::bookmarkFolderConfigurationWithType(0)->generationKeyForKey("Title"), "TitleAndIdentityHash");
    // The device type has no generation of its own, so code that walks the attributes has to ask
    // this before it looks for a group to compare.
    EXPECT_FALSE(Config::deviceConfiguration()->attributeForKeyRequiresGeneration("DeviceTypeIdentifier"));
    EXPECT_EQ(Config::tabGroupConfiguration()->primaryQSRecordKeysToSave(), (std::set<std::string>{"Deleted", "MinimumAPIVersion", "Title", "BackgroundImage"}));
    EXPECT_EQ(Config::tabGroupConfiguration()->primaryQSRecordGenerationKeysToClear(), std::set<std::string>{"LastSelectedTab"});
    // Identity components: an absent title is "", not a missing element.
    auto leaf = schemaRecord("BookmarkLeaf", "b2");
    // Sets the URL and leaves the title out, to see what stands in the title's place. The list
    // must keep two elements, because the hash is made from the components in order and a dropped
    // one would give a different list. The hash test further down relies on the same rule with
    // {"T", ""}, where the URL is the absent one.
    Config::bookmarkConfiguration()->setLocalValue(Value("https://example.com/"), "URL", leaf);
    EXPECT_EQ(Config::bookmarkConfiguration()->identityHashComponentsForRecord(leaf), (std::vector<std::string>{"", "https://example.com/"}));
    // Both sides are dereferenced, so this is the configurations' own comparison and not one of
    // the references that point to them.
    EXPECT_TRUE(*Config::bookmarkConfiguration() == *Config::bookmarkConfiguration());
    EXPECT_FALSE(*Config::bookmarkConfiguration() == *Config::readingListItemConfiguration());
}

// The tab groups set, in matching order, each with the local item type and subtype it describes.
TEST(CloudBookmarkItemConfigurations, TheTabGroupsSetDescribesTheLibrarysItemTypes) {
    // Item type 1 is used for the containers and 0 for tabs and bookmarks, and the subtype tells
    // items of one type apart. A tab group and a tab both have subtype 0, so neither number
    // identifies an item without the other.
    const struct {
        const char* recordType;
        std::int64_t itemType, itemSubtype;
    } expected[] = {
        {"TabGroup", 1, 0}, {"TabGroupTab", 0, 0}, {"TabGroupScopedBookmarkLeaf", 0, 2},
        {"TabGroupScopedBookmarkList", 1, 4}, {"Device", 1, 5}, {"Profile", 1, 6},
    };
    const auto& set = Config::cloudTabGroupConfigurations();
    // The sizes have to agree before the loop, since it indexes `expected` with positions taken
    // from `set`. A configuration added to the set fails here first, not by reading past the end
    // of the table.
    ASSERT_EQ(set.size(), std::size(expected));
    for (std::size_t i = 0; i < set.size(); ++i) {
        EXPECT_EQ(set[i]->recordType(), expected[i].recordType) << i;
        EXPECT_EQ(set[i]->itemType(), expected[i].itemType) << expected[i].recordType;
        EXPECT_EQ(set[i]->itemSubtype(), expected[i].itemSubtype) << expected[i].recordType;
    }
    // The device configuration is reached by name and by its place in the set, and both must give
    // the same object.
    EXPECT_EQ(Config::deviceConfiguration(), set[4]);
}

// Local items find their configuration by item type and subtype: live items as they are now,
// deleted ones as the change log kept them, also when they never synced and left no record;
// the interface's bookmark objects the same way.
TEST(CloudBookmarkItemConfigurations, LocalItemsChangesAndBookmarkObjectsFindTheirConfiguration) {
    // Takes one item through its life for each row, namely created, logged as added, cleared,
    // deleted and logged as deleted, and asks for its configuration at each stage. The answer has
    // to stay the same whichever source the item type and subtype are read from.
    outside::testing::TemporaryDirectory dir;
    KRTBookmarkDBAccess access(dir / "Bookmarks.db");
    auto db = access.createDatabase();
    ASSERT_TRUE(access.openDatabase(db));
    // `tabGroups` stands last and has a default, so the rows for ordinary bookmarks leave it out.
    // It selects the set to search: a folder of subtype 0 is a plain folder in one set and a tab
    // group in the other, so the numbers mean something just within a set.
    struct Case {
        const char* what;
        bool folder;
        std::int64_t subtype;
        std::int64_t parent;
        Config::Ref expected;
        bool tabGroups = false;  // an item of a tab collection, matched against the tab groups set
    };
    const Case cases[] = {
        {"a bookmark", false, 0, BookmarksBarID, Config::bookmarkConfiguration()},
        {"a reading list item", false, 1, BookmarksReadingListID, Config::readingListItemConfiguration()},
        {"a folder", true, 0, BookmarksBarID, Config::bookmarkFolderConfigurationWithType(0)},
        {"a folder of the menu's type", true, 2, BookmarksRootID, Config::bookmarkFolderConfigurationWithType(2)},
        {"a folder of the last built-in type", true, 3, BookmarksRootID, Config::bookmarkFolderConfigurationWithType(3)},
        {"a tab group", true, 0, BookmarksRootID, Config::tabGroupConfiguration(), true},
        {"a tab", false, 0, BookmarksRootID, Config::tabGroupTabConfiguration(), true},
        {"a tab group's bookmark", false, 2, BookmarksRootID, Config::tabGroupBookmarkConfiguration(), true},
        {"a tab group's bookmark folder", true, 4, BookmarksRootID, Config::tabGroupBookmarkFolderConfiguration(), true},
        {"a device entry", true, 5, BookmarksRootID, Config::deviceConfiguration(), true},
        {"a profile", true, 6, BookmarksRootID, Config::profileConfiguration(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto& configurations = c.tabGroups ? Config::cloudTabGroupConfigurations() : Config::cloudBookmarkConfigurations();
        auto item = c.folder ? access.createFolder(c.subtype, c.parent, -1, db) : access.createBookmark(c.subtype, c.parent, -1, db);
        ASSERT_TRUE(item);
        EXPECT_EQ(Config::configurationForItem(configurations, item, access), c.expected);
        // Asks the whole set, so that the expected configuration accepts the item and the others
        // refuse it. A lookup that returns the first match would hide a second configuration that
        // also accepts it.
        for (const auto& other : configurations) EXPECT_EQ(other->canParseItem(item, access), other == c.expected) << other->recordType();
        // The contents are read separately from the item, and the lookup goes through another
        // overload. It has to reach the same configuration from the kind that was read along with
        // the contents.
        auto contents = access.copyContentsOfItemWithLocalID(item->localID, db);
        ASSERT_TRUE(contents);
        EXPECT_EQ(Config::configurationForItemContents(configurations, *contents, access), c.expected) << "by the kind read with its contents";
        const WebBookmark bookmark(item->localID, "u", "t", c.folder ? "" : "https://a.test/", c.folder, false, c.subtype);
        EXPECT_TRUE(c.expected->canParseBookmark(bookmark));
        // The neighbouring subtype is often a real kind of its own. A bookmark has subtype 0, and
        // 0 + 1 is the reading list item's subtype, so accepting it would mix the two up.
        EXPECT_EQ(c.expected->canParseBookmark(WebBookmark(item->localID, "u", "t", "", c.folder, false, c.subtype + 1)), false)
            << "another subtype";
        EXPECT_EQ(c.expected->canParseBookmark(WebBookmark(item->localID, "u", "t", "", !c.folder, false, c.subtype)), false) << "another item type";
        std::int64_t token = 0;
        // The token is filled in together with the changes and names the state of the log they
        // were read from. It is passed to clearChangesWithChangeToken afterwards, so the clear
        // belongs to exactly this read.
        auto added = access.copyChangesWithDatabase(db, &token);
        ASSERT_EQ(added.size(), 1u);
        ASSERT_EQ(added[0].changeType, 0);
        // For an addition the item still exists, so the change can be resolved through the
        // database. The next check uses the change without the database and has to agree with it.
        EXPECT_EQ(Config::configurationForChange(configurations, added[0], db, access), c.expected) << "the live item's addition";
        EXPECT_TRUE(c.expected->canParseChange(added[0], access)) << "by what the change log kept";
        // The addition is cleared before the item is deleted, so that the single change expected
        // below is the deletion. The clear at the end of the loop does the same for the next row,
        // which again expects one change.
        ASSERT_TRUE(access.clearChangesWithChangeToken(token, db));
        ASSERT_TRUE(access.deleteItem(item));
        auto changes = access.copyChangesWithDatabase(db, &token);
        ASSERT_EQ(changes.size(), 1u);
        ASSERT_EQ(changes[0].changeType, 2);
        // No sync data was ever set on the item, so the change has no record to look at. Its type
        // and subtype as kept in the change log are all that is left to find the configuration by.
        EXPECT_FALSE(changes[0].deletedSyncData) << "never synced";
        EXPECT_EQ(Config::configurationForChange(configurations, changes[0], db, access), c.expected);
        ASSERT_TRUE(access.clearChangesWithChangeToken(token, db));
    }
    // Closed without saving, so the rows' items are not kept. They were needed while the handle
    // was open and no later step reads the file.
    access.closeDatabase(db, false);
}

TEST(CloudBookmarkRecordExtras, FieldsReadAsTheyShould) {
    struct StateCase {
        std::optional<std::int64_t> stored;
        std::int64_t state;
    };
    // States 1 and 2 are passed through, while an absent field and the unknown value 5 both read
    // as 0. An unknown state therefore leaves the item an existing one instead of making it look
    // deleted.
    for (const auto& c : {StateCase{std::nullopt, 0}, StateCase{1, 1}, StateCase{2, 2}, StateCase{5, 0}}) {
        auto r = schemaRecord("BookmarkLeaf", "s");
        if (c.stored) r.setObject("Deleted", QSRecordValue(*c.stored));
        EXPECT_EQ(lumora_state(r), c.state);
    }
    auto migration = schemaRecord("MigrationState", "MigrationState");
    EXPECT_EQ(lumora_migrationState(migration), 0);
    // The migration state treats the unknown differently from the item state: 3 is beyond the
    // known values and gives -1, not 0, while an absent field does give 0. A caller can so tell
    // "not started" from "not understood".
    migration.setObject("MigrationState", QSRecordValue(std::int64_t{3}));
    EXPECT_EQ(lumora_migrationState(migration), -1);
    // The text "2" is not parsed into the number 2. A field of the wrong type counts as not
    // understood and gives -1.
    migration.setObject("MigrationState", QSRecordValue("2"));
    EXPECT_EQ(lumora_migrationState(migration), -1);
    lumora_setMigratorDeviceIdentifier(migration, "device");
    EXPECT_EQ(lumora_migratorDeviceIdentifier(migration), "device");
    // Setting nothing removes the field rather than storing an empty string, which the lookup
    // after it confirms.
    lumora_setMigratorDeviceIdentifier(migration, std::nullopt);
    EXPECT_FALSE(migration.objectForKey("MigratorDeviceIdentifier"));
    // Half a generation is none.
    auto r = schemaRecord("BookmarkLeaf", "g");
    // A generation consists of a number and a device identifier in two separate fields. With the
    // number 3 alone it cannot be compared with another device's, so it has to read as invalid.
    r.setObject("Title_generation", QSRecordValue(std::int64_t{3}));
    EXPECT_FALSE(lumora_generationForKey(r, "Title").isValid());
    // No generation removes both fields.
    lumora_setGeneration(r, KRTCRDTGeneration("dev", 4), "Title");
    EXPECT_EQ(lumora_generationForKey(r, "Title"), KRTCRDTGeneration("dev", 4));
    lumora_setGeneration(r, std::nullopt, "Title");
    EXPECT_EQ(r.objectForKey("Title_generation"), nullptr);
    EXPECT_EQ(r.objectForKey("Title_deviceIdentifier"), nullptr);
    // No position leaves the field absent.
    lumora_setDefaultPosition(r, std::nullopt, *Config::positionAttributeValueTransformer());
    EXPECT_EQ(r.objectForKey("Position"), nullptr);
    const KRTCRDTPosition p({7, 9}, "dev");
    lumora_setDefaultPosition(r, p, *Config::positionAttributeValueTransformer());
    EXPECT_EQ(lumora_defaultPosition(r, *Config::positionAttributeValueTransformer()), p);
    // The wrapper's version is at least 1; the top list's placeholder is never a tombstone.
    for (auto [stored, reported] : {std::pair{0, 1}, std::pair{7, 7}}) {
        auto w = schemaRecord("BookmarkLeaf", "w");
        // The stored 0 is raised to 1 and 7 is reported as it stands. Code that compares versions
        // can therefore count on at least 1, also for a record that carries a lower number.
        w.setObject("MinimumAPIVersion", QSRecordValue(std::int64_t{stored}));
        EXPECT_EQ(CloudBookmarkRecordWrapper(w, Config::bookmarkConfiguration()).minimumAPIVersion(), reported);
    }
    EXPECT_FALSE(CloudBookmarkRecordWrapper::placeholderParent(QSRecordID(KRTCloudBookmarkListRecordNameTopBookmark, lumora_bookmarksRecordZoneID()), true).isTombstone());
    auto counted = CloudBookmarkRecordWrapper::placeholderParent(QSRecordID("x", lumora_bookmarksRecordZoneID()), false);
    // The total and the number of deleted children are set, and the live ones are worked out from
    // them: 5 in all minus 2 deleted leaves 3, shown as "5 (3 | 2)" with the live ones first.
    counted.setNumberOfChildren(5);
    counted.setNumberOfDeletedChildren(2);
    EXPECT_EQ(counted.numberOfChildrenString(), "5 (3 | 2)");
}

// One record is checked in three stages: with a matching hash, with a title changed behind the
// hash's back, and with that same mismatch under a higher minimum API version.
TEST(CloudBookmarkRecordExtras, IdentityHashIsCheckedUnlessTheRecordIsBeyondThisClient) {
    auto generator = KRTHashGenerator::make();
    ASSERT_TRUE(generator.ok());
    auto r = schemaRecord("BookmarkLeaf", "h");
    Config::bookmarkConfiguration()->setLocalValue(Value("T"), "Title", r);
    // The URL was never set on the record, and its place is taken by an empty string. Hashing
    // {"T"} alone would be hashing a different list of components from the one the verification
    // builds.
    r.setObject("IdentityHash", QSRecordValue(generator->generateHashWithComponents({"T", ""})));
    EXPECT_TRUE(lumora_verifyIdentityHashInBookmarkRecord(*generator, r, *Config::bookmarkConfiguration()));
    Config::bookmarkConfiguration()->setLocalValue(Value("changed"), "Title", r);
    EXPECT_FALSE(lumora_verifyIdentityHashInBookmarkRecord(*generator, r, *Config::bookmarkConfiguration()));
    // The hash is still the one of the old title, yet the answer turns to true: a record with
    // minimum version 5 is not checked. A true result therefore means "no objection", not that the
    // hash was compared and matched.
    r.setObject("MinimumAPIVersion", QSRecordValue(std::int64_t{5}));
    EXPECT_TRUE(lumora_verifyIdentityHashInBookmarkRecord(*generator, r, *Config::bookmarkConfiguration()));
}

TEST(CloudBookmarkMergeResult, Descriptions) {
    EXPECT_EQ(CloudBookmarkMergeResultDescription(0), "<None>");
    // The flags are combined into one number, which loses the order they were named in. The order
    // of the text is the description's own, with Update Remote ahead of Delete Local.
    EXPECT_EQ(CloudBookmarkMergeResultDescription(CloudBookmarkMergeResultUpdateRemote | CloudBookmarkMergeResultDeleteLocal), "<Update Remote, Delete Local>");
}

// The fixture has the same name as the class under test and hides it within this namespace. That
// is why the tests write the manager with a leading ::, without which the name would mean the
// fixture. The open database and its accessor come from the base class.
class CloudBookmarkMovedBookmarkManager : public bookmark_sync_testing::OpenBookmarkDatabaseTest {
protected:

    // Answers the questions a CloudBookmark puts to its surroundings. It makes no hashes and no
    // positions, accepts all parent references, and reports assets as copied without copying
    // anything, so what a test sees comes from the bookmark code and not from here. Hashing and
    // Counting below replace single answers.
    struct Updater : CloudBookmarkUpdater {
        std::optional<outside::Data> generateIdentityHashWithComponents(const std::vector<std::string>&) override { return std::nullopt; }
        std::optional<KRTCRDTPosition> positionForCloudBookmarkWithRecordName(const std::string&) override { return std::nullopt; }
        bool shouldApplyReference(const QSReference&, const KRTCRDTGeneration&, const std::string&, const std::string&) override { return true; }
        // The asset copies asked for: source and destination.
        std::vector<std::pair<Value, std::optional<std::string>>> assetCopies;
        // When set, the copies' completions wait here for the test to call them.
        bool holdAssetCompletions = false;
        std::vector<std::function<void(std::optional<outside::Error>)>> heldAssetCompletions;
        // Notes the request first and then completes at once with no error, on the caller's own
        // stack. With holdAssetCompletions set, the completion is stored instead and the copy
        // stays unfinished until a test calls it.
        void saveAssetAtURL(const Value& source, const std::optional<std::string>& destination,
                            std::function<void(std::optional<outside::Error>)> completion) override {
            assetCopies.emplace_back(source, destination);
            if (holdAssetCompletions) return heldAssetCompletions.push_back(std::move(completion));
            completion(std::nullopt);
        }
        // The same "d" that makeLocal uses for its generations. A change raised here therefore
        // continues that device's count, from 1 to 2, instead of starting the count of another
        // device.
        std::string deviceIdentifier() override { return "d"; }
        QSRecordZoneID bookmarksRecordZoneID() override { return lumora_bookmarksRecordZoneID(); }
        const std::vector<Config::Ref>& itemConfigurations() override { return Config::cloudBookmarkConfigurations(); }
    } updater;
    // A record of the type that arrived from another device, placed under `parent`.
    static QSRecord placedRecord(const std::string& type, const std::string& name, const std::string& parent) {
        auto r = schemaRecord(type, name);
        r.setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID(parent, lumora_bookmarksRecordZoneID())}));
        // The place generation is what makes the parent count: a record without one leaves the
        // item under its local parent, as a later test shows. The value 9 from another device is
        // above the generation 1 used for local items.
        lumora_setGeneration(r, KRTCRDTGeneration("other", 9), "ParentAndPosition");
        return r;
    }
};

// The manager against a real database: two folders that ended inside each other's place are
// put right by moving the smaller name to the root; an item whose parent never arrives is
// rooted; the temporary folder is gone afterwards.
TEST_F(CloudBookmarkMovedBookmarkManager, LoopsAndMissingParentsEndInTheRoot) {
    // Creates an item and gives it its name as server ID at once, since records find their local
    // items by that ID.
    auto make = [&](const std::string& name, std::int64_t parent, bool folder) {
        auto item = folder ? accessor.createFolder(0, parent, -1, db) : accessor.createBookmark(0, parent, -1, db);
        accessor.setServerId(name, item);
        return item;
    };
    auto p = make("P", BookmarksRootID, true);
    // Q is put inside P here, so P arriving with parent Q closes the circle.
    auto q = make("Q", p->localID, true);
    make("orphan", BookmarksRootID, false);
    ::CloudBookmarkMovedBookmarkManager manager(db, accessor);
    // P arrives with parent Q (Q is inside P here), the orphan with a parent nobody has.
    for (auto [name, parent] : {std::pair<std::string, std::string>{"P", "Q"}, {"orphan", "Nowhere"}}) {
        auto bookmark = CloudBookmark::cloudBookmarkWithAddedRecord(placedRecord("BookmarkList", name, parent),
                                                                    Config::bookmarkFolderConfigurationWithType(0), db, accessor, updater);
        ASSERT_TRUE(bookmark);
        // The manager has to hear of each moved bookmark before the verification runs, as both the
        // loop and the missing parent are settled there, when all moves are known. With P alone in
        // view, its parent Q is an ordinary folder that exists.
        manager.addMovedBookmark(*bookmark);
    }
    // The null pointer says that the root's last position is not wanted. The names that come back
    // are the items that were put into the root because of their parents.
    auto rooted = manager.bookmarksByVerifyingAndReparentingUnrootedBookmarks(nullptr);
    EXPECT_EQ(rooted, (std::set<std::string>{"P", "orphan"}));
    // Only one link of the circle is cut. P is smaller than Q and goes to the root, and Q keeps
    // its place inside P, so the pair stays together instead of both folders ending up in the
    // root.
    EXPECT_EQ(accessor.parentLocalIDWithItem(p), BookmarksRootID);
    EXPECT_EQ(accessor.parentLocalIDWithItem(q), p->localID);
    EXPECT_EQ(accessor.localIDWithServerId(KRTCloudBookmarkListRecordNameTemporaryParentFolder, db), QNBookmarkNotFoundID);
}

// A bookmark placed in a built-in list this database has no item for yet: the list is made
// in the root, and the bookmark ends inside it.
TEST_F(CloudBookmarkMovedBookmarkManager, AMissingBuiltInListIsMadeForItsChildren) {
    // The starting point matters: if the favorites bar already existed, the checks at the end
    // would pass without the manager having made anything.
    ASSERT_EQ(accessor.localIDWithServerId(KRTCloudBookmarkListRecordNameFavoritesBar, db), QNBookmarkNotFoundID);
    ::CloudBookmarkMovedBookmarkManager manager(db, accessor);
    auto record = placedRecord("BookmarkLeaf", "leaf", KRTCloudBookmarkListRecordNameFavoritesBar);
    record.setObject("URL", QSRecordValue(std::string("https://example.com/")));
    auto bookmark = CloudBookmark::cloudBookmarkWithAddedRecord(record, Config::bookmarkConfiguration(), db, accessor, updater);
    ASSERT_TRUE(bookmark);
    manager.addMovedBookmark(*bookmark);
    // Verification comes first and the move into place second, after the bookmark has been added
    // to the manager. The test looks at the tree once both are done and makes no claim about where
    // the leaf is in between.
    manager.bookmarksByVerifyingAndReparentingUnrootedBookmarks(nullptr);
    manager.moveBookmarksIntoPlace();
    auto bar = accessor.copyItemWithServerId(KRTCloudBookmarkListRecordNameFavoritesBar, db);
    ASSERT_TRUE(bar);
    // Two things are needed for the result: the new list has to hang in the root, and the leaf has
    // to be inside that list rather than in the root or in a temporary place.
    EXPECT_EQ(accessor.parentLocalIDWithItem(bar), BookmarksRootID);
    EXPECT_EQ(accessor.parentLocalIDWithItem(accessor.copyItemWithServerId("leaf", db)), bar->localID);
}

// A pass that leaves the root's order alone still hands out the root's last valid position:
// the greatest its items hold, whatever stands last (an item out of order, a built-in list),
// so an item rooted after it takes a position no other item has.
TEST_F(CloudBookmarkMovedBookmarkManager, AnUnsortedRootGivesTheGreatestPositionItsItemsHold) {
    // Creates an item in the root and stores a position in its sync data. The local order comes
    // from the order of these calls and the position from the digits, so the two can be made to
    // disagree.
    auto placed = [&](const std::string& name, std::vector<std::uint16_t> digits) {
        auto item = accessor.createBookmark(0, BookmarksRootID, -1, db);
        accessor.setServerId(name, item);
        QNBookmarkSyncData data;
        data.setPosition(KRTCRDTPosition(std::move(digits), "device"));
        accessor.setSyncData(data.encodedData(), item);
    };
    placed("greatest", {7});
    std::optional<KRTCRDTPosition> position;
    ::CloudBookmarkMovedBookmarkManager(db, accessor).bookmarksByVerifyingAndReparentingUnrootedBookmarks(&position);
    EXPECT_EQ(position, KRTCRDTPosition({7}, "device"));

    // Position 3 is created after 7, so the local order is 7, 3 and the last item does not hold
    // the greatest position. Taking the last item's position would give 3, and an item placed just
    // after that could collide with or precede the existing 7.
    placed("earlier", {3});
    auto menu = accessor.createFolder(0, BookmarksRootID, -1, db);
    accessor.setServerId(KRTCloudBookmarkListRecordNameBookmarksMenu, menu);
    // Places the menu after the two bookmarks. It was given no sync data and thus no position, so
    // reading the last item would find nothing at all here.
    ASSERT_TRUE(accessor.moveItem(menu, BookmarksRootID, -1));
    // Emptied again because the first pass left 7 in it. Without the reset the second comparison
    // would also pass if the second pass wrote nothing.
    position.reset();
    ::CloudBookmarkMovedBookmarkManager(db, accessor).bookmarksByVerifyingAndReparentingUnrootedBookmarks(&position);
    EXPECT_EQ(position, KRTCRDTPosition({7}, "device"));
}

// Items with one position (one device's digits and identifier) are ordered by record name, so
// two devices that hold them in different orders end in the same one.
TEST_F(CloudBookmarkMovedBookmarkManager, ItemsWithOnePositionAreOrderedByRecordName) {
    auto folder = accessor.createFolder(0, BookmarksRootID, -1, db);
    accessor.setServerId(std::string("F"), folder);
    // Created in the order y, x, w, so neither the local order nor the names alone give the
    // expected result.
    for (const char* name : {"y", "x", "w"}) {
        auto item = accessor.createBookmark(0, folder->localID, -1, db);
        accessor.setServerId(std::string(name), item);
        QNBookmarkSyncData data;
        // The name w sorts first but gets the greater digit 9, while x and y share 5. Position
        // decides before the name does: w goes last, and the name settles just the tie between x
        // and y, which gives x, y, w.
        data.setPosition(KRTCRDTPosition(std::string(name) == "w" ? std::vector<std::uint16_t>{9} : std::vector<std::uint16_t>{5}, "device"));
        accessor.setSyncData(data.encodedData(), item);
    }
    ::CloudBookmarkMovedBookmarkManager(db, accessor).reorderAllBookmarksUsingSyncPosition();
    std::vector<std::string> order;
    for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder->localID, db).value_or(std::vector<std::int64_t>{})) {
        order.push_back(accessor.copyServerIdWithItem(accessor.copyItemWithLocalID(id, db)).value_or("?"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"x", "y", "w"}));
}

// One bookmark item against remote records: a local item "m" titled "Local" whose sync data
// holds its record with every group at generation 1 of device "d".
class CloudBookmarkItem : public CloudBookmarkMovedBookmarkManager {
protected:
    const Config::Ref config = Config::bookmarkConfiguration();
    // The key of the group that a bookmark's title belongs to. The URL is in the same group, which
    // is why raising this one generation in the merge cases brings in both values.
    std::string titleGroup() const { return config->generationKeyForKey("Title"); }

    // The flags each leave out one part of a fully synced item: all sync data, the position, or
    // the title's generation. Without sync data the function returns early, and the item has a
    // server ID and values but no trace of ever having been sent.
    QNBookmarkItemRef makeLocal(bool withSyncData, bool withPosition = true, bool withTitleGeneration = true) {
        auto item = accessor.createBookmark(0, BookmarksRootID, -1, db);
        accessor.setServerId(std::string("m"), item);
        accessor.setValue(Value(std::string("Local")), "Title", item);
        accessor.setValue(Value(std::string("https://local.example/")), "URL", item);
        if (!withSyncData) return item;
        QNBookmarkSyncData data;
        auto record = schemaRecord("BookmarkLeaf", "m");
        config->setLocalValue(Value(std::string("Local")), "Title", record);
        // Each generation is written twice, into the sync data and into the record kept with it,
        // so the item starts out in agreement with its own last record. A difference in a merge
        // then stems from what the case changed.
        for (const auto& key : {std::string("Deleted"), std::string("ParentAndPosition"), std::string("MinimumAPIVersion"), titleGroup()}) {
            if (key == titleGroup() && !withTitleGeneration) continue;
            data.setGeneration(KRTCRDTGeneration("d", 1), key);
            lumora_setGeneration(record, KRTCRDTGeneration("d", 1), key);
        }
        data.setMinimumAPIVersion(1);
        lumora_setMinimumAPIVersion(record, 1);
        if (withPosition) data.setPosition(KRTCRDTPosition({5}, "d"));
        // The record is handed over after its generations and version are set, and the sync data
        // is encoded last, so that what the item stores is complete.
        data.setRecord(record);
        accessor.setSyncData(data.encodedData(), item);
        return item;
    }
    // The one change `edit` logs (those logged before are cleared first), after its generations
    // were raised as the change processor raises them.
    QNBookmarkChange raisedChange(const std::function<void()>& edit, CloudBookmarkUpdater& with) {
        // Empties the change log, switches recording on for the edit alone, and then lets the
        // generations be raised. The steps must keep this order: changes left from the setup would
        // make the count below differ from one.
        std::int64_t token = 0;
        accessor.copyChangesWithDatabase(db, &token);
        accessor.clearChangesWithChangeToken(token, db);
        // Recording is on just around the edit, so the writes that raise the generations are not
        // themselves logged as local changes.
        db->setRecordsLocalChanges(true);
        edit();
        db->setRecordsLocalChanges(false);
        auto changes = accessor.copyChangesWithDatabase(db, &token);
        EXPECT_EQ(changes.size(), 1u);
        // EXPECT_EQ does not stop the function, so it returns an empty change here instead of
        // indexing a list that may have no element.
        if (changes.size() != 1u) return {};
        CloudBookmark::updateSyncDataGenerationsWithChange(changes[0], db, accessor, with);
        // The change is read a second time after the update, since the raised generations are
        // stored with it. For a deletion they are in deletedSyncData, which the copy taken before
        // the update would not show.
        changes = accessor.copyChangesWithDatabase(db, &token);
        EXPECT_EQ(changes.size(), 1u);
        return changes.empty() ? QNBookmarkChange{} : changes[0];
    }
    // The item's record as the server would send it back, with `edit` applied.
    QSRecord remoteWith(const std::function<void(QSRecord&)>& edit) {
        // The item "m" must exist, since the bookmark is used right away. `edit` works on a
        // separate QSRecord variable, and the callers load a bookmark of their own for the merge.
        auto bookmark = CloudBookmark::cloudBookmarkWithRecordName("m", db, accessor, updater);
        QSRecord record = bookmark->record();
        edit(record);
        return record;
    }
};

// Each case takes the item's own record, changes one aspect as another device might have, and
// merges it back. The result has to match the expected flags exactly, so an extra flag fails a
// case as much as a missing one does.
TEST_F(CloudBookmarkItem, MergeRulesPerGroup) {
    // Local groups start at generation 1 of "d". `higher` is above that with 7, `same` is equal to
    // it, and the last case uses 0 to get below, which covers all three outcomes of the
    // comparison.
    const KRTCRDTGeneration higher("other", 7), same("d", 1);
    const std::uint64_t deleteLocal = CloudBookmarkMergeResultDeleteLocal, updateLocal = CloudBookmarkMergeResultUpdateLocal,
                        updateRemote = CloudBookmarkMergeResultUpdateRemote;
    const struct Case {
        const char* name;
        std::function<void(QSRecord&, const std::string& titleGroup)> remote;
        std::uint64_t result;
        std::function<void(const CloudBookmark&)> check;
    } cases[] = {
        {"beyond this client: exactly Delete Local, item untouched",
         [&](QSRecord& r, const std::string&) { lumora_setMinimumAPIVersion(r, 5); }, deleteLocal,
         [](const CloudBookmark& b) { EXPECT_TRUE(b.remotelyModifiedAttributes().empty()); }},
        {"a higher minimum API version generation is taken locally",
         [&](QSRecord& r, const std::string&) {
             // Version 2 alone would not be taken: the next case sends 3 with an equal generation
             // and the local 1 stays. It is the generation 7 against 1 that lets the remote
             // version in.
             lumora_setMinimumAPIVersion(r, 2);
             lumora_setGeneration(r, higher, "MinimumAPIVersion");
         },
         updateLocal, [](const CloudBookmark& b) { EXPECT_EQ(b.syncData().minimumAPIVersion(), 2); }},
        {"equal minimum API version generations keep the local version",
         [&](QSRecord& r, const std::string&) { lumora_setMinimumAPIVersion(r, 3); }, updateLocal,
         [](const CloudBookmark& b) { EXPECT_EQ(b.syncData().minimumAPIVersion(), 1); }},
        {"equal state generations with different states follow the remote side",
         [&](QSRecord& r, const std::string&) { lumora_setState(r, 1); }, deleteLocal | updateLocal,
         [](const CloudBookmark& b) { EXPECT_EQ(b.state(), 1); }},
        {"a remote group ahead brings its values in, every key against the generations before the walk",
         [&](QSRecord& r, const std::string& group) {
             // Title and URL change under one raised generation. Once the first key has been
             // taken, the local generation already equals the remote one, so comparing the second
             // key with the updated value would leave the URL behind.
             config->setLocalValue(Value(std::string("Remote")), "Title", r);
             config->setLocalValue(Value(std::string("https://remote.example/")), "URL", r);
             lumora_setGeneration(r, higher, group);
         },
         updateLocal,
         [&](const CloudBookmark& b) {
             EXPECT_EQ(b.remotelyModifiedAttributes().at("Title"), Value(std::string("Remote")));
             EXPECT_EQ(b.remotelyModifiedAttributes().at("URL"), Value(std::string("https://remote.example/")));
             EXPECT_EQ(b.syncData().generationForKey(titleGroup()), higher);
         }},
        {"a local group ahead goes into the record",
         [&](QSRecord& r, const std::string& group) {
             // Generation 0 against the local 1 makes the remote title stale. The local value is
             // written into the record along with its generation, so the record that goes back
             // carries "Local" at d:1 and not "Stale" at d:0.
             config->setLocalValue(Value(std::string("Stale")), "Title", r);
             lumora_setGeneration(r, KRTCRDTGeneration("d", 0), group);
         },
         updateLocal | updateRemote,
         [&](const CloudBookmark& b) {
             EXPECT_EQ(config->localValueForKey("Title", b.record()), Value(std::string("Local")));
             EXPECT_EQ(lumora_generationForKey(b.record(), titleGroup()), same);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A merge changes the item, so each case starts over with a fresh "m". Otherwise the
        // generation 7 taken in by one case would decide the following ones.
        accessor.deleteItem(accessor.copyItemWithServerId("m", db));
        makeLocal(true);
        const auto remote = remoteWith([&](QSRecord& r) { c.remote(r, titleGroup()); });
        // Loaded separately from the bookmark that remoteWith used, so the merge starts from what
        // the database holds.
        auto bookmark = CloudBookmark::cloudBookmarkWithRecordName("m", db, accessor, updater);
        ASSERT_TRUE(bookmark);
        const auto before = bookmark->syncData();
        const auto result = bookmark->resultFromMergingRecord(remote, updater);
        EXPECT_EQ(result, c.result) << CloudBookmarkMergeResultDescription(result);
        // Holds for the case with Delete Local as its one flag: a record beyond this client must
        // leave the sync data as it was. The case that combines Delete Local with Update Local
        // does write its state and is not meant by this comparison.
        if (result == deleteLocal) EXPECT_EQ(bookmark->syncData(), before);
        c.check(*bookmark);
    }
}

// A deletion keeps only its state's generation, raised; the item's tombstone, live on the
// server with a higher generation, is rebuilt rather than merged.
TEST_F(CloudBookmarkItem, ADeletedItemKeepsItsStateGenerationAndIsRebuiltWhenTheServerRevivesIt) {
    makeLocal(true);
    // The edit is a deletion, so the change that comes back has no live item behind it. Its sync
    // data is the one place where the generations survive.
    const auto change = raisedChange([&] { ASSERT_TRUE(accessor.deleteItem(accessor.copyItemWithServerId("m", db))); }, updater);
    ASSERT_TRUE(change.deletedSyncData);
    auto data = QNBookmarkSyncData::syncDataWithContentsOfData(*change.deletedSyncData);
    ASSERT_TRUE(data);
    // Of the four generations that makeLocal wrote, the state's is left, raised from 1 to 2. The
    // others described attributes that went with the item.
    EXPECT_EQ(data->generations().size(), 1u);
    EXPECT_EQ(data->generationForKey("Deleted"), KRTCRDTGeneration("d", 2));

    // Built from the change, since the item it belongs to has been deleted.
    auto bookmark = CloudBookmark::cloudBookmarkWithChange(change, db, accessor, updater);
    ASSERT_TRUE(bookmark);
    QSRecord revived = bookmark->record();
    lumora_setState(revived, 0);
    // Generation 9 is above the tombstone's 2, so the server's live state is the newer fact. With
    // a generation below 2 the local deletion would be the newer one.
    lumora_setGeneration(revived, KRTCRDTGeneration("other", 9), "Deleted");
    // (The minimum API version's generation went with the others, so the record's is taken too.)
    const auto result = bookmark->resultFromMergingRecord(revived, updater);
    // The Update Local bit is masked out first, and the remainder has to be Undelete Local and
    // nothing else. A merge that also reported Delete Local or Update Remote would fail.
    EXPECT_EQ(result & ~static_cast<std::uint64_t>(CloudBookmarkMergeResultUpdateLocal), static_cast<std::uint64_t>(CloudBookmarkMergeResultUndeleteLocal))
        << CloudBookmarkMergeResultDescription(result);
}

// An item answers what it would send: what it wrote into its record, else the local item's
// value (logged as an error: nothing wrote it), and nothing for an item deleted here.
TEST_F(CloudBookmarkItem, ModifiedOrLocalValuesComeFromWhatTheItemWrote) {
    // An hashing that makes identity hashes: the components joined.
    struct Hashing : Updater {
        std::optional<outside::Data> generateIdentityHashWithComponents(const std::vector<std::string>& components) override {
            outside::Data hash;
            // The loop body is one expression joined by a comma, so the zero byte is added after
            // each component. The title "Local" becomes its five letters and a zero, and the
            // separator keeps {"ab", "c"} and {"a", "bc"} from giving the same bytes.
            for (const auto& component : components) hash.insert(hash.end(), component.begin(), component.end()), hash.push_back(0);
            return hash;
        }
    } hashing;
    auto item = makeLocal(true);
    CapturedLogs logs;
    // Cuts each matching line down to the part from "Trying to read" and clears the log, so a call
    // reports what was logged since the previous one. The later checks depend on this clearing.
    auto tryingToRead = [&] {
        std::vector<std::string> found;
        for (const auto& line : logs.lines()) {
            if (auto at = line.find("Trying to read"); at != std::string::npos) found.push_back(line.substr(at));
        }
        logs.clear();
        return found;
    };
    const auto zone = hashing.bookmarksRecordZoneID();
    const auto titleTransformer = config->valueTransformerForAttributeKey("Title");

    // Nothing written yet: every form reads the local item and says so.
    auto untouched = CloudBookmark::cloudBookmarkWithRecordName("m", db, accessor, hashing);
    ASSERT_TRUE(untouched);
    // Drops what loading the item logged, so that the list compared below comes from the four
    // reads.
    logs.clear();
    EXPECT_EQ(untouched->modifiedOrLocalValueForKey("Title"), Value(std::string("Local")));
    const auto transformed = untouched->transformedModifiedOrLocalValueForKey("Title");
    // Two layers are asserted: the outer optional says that there is an answer and the inner
    // `value` that the transformer produced something. For a deleted item the outer one is already
    // empty.
    ASSERT_TRUE(transformed && transformed->value);
    EXPECT_TRUE(transformed->encrypted);
    EXPECT_EQ(transformed->value, titleTransformer->transformedValueOrNull(Value(std::string("Local"))));
    EXPECT_EQ(untouched->modifiedOrLocalParentReference(zone), (QSReference{QSRecordID(untouched->parentRecordName(), zone), QSReferenceAction::None}));
    const outside::Data made{'L', 'o', 'c', 'a', 'l', 0};
    const auto fresh = untouched->modifiedOrLocalIdentityHash(hashing);
    ASSERT_TRUE(fresh);
    // Compares the first six bytes, "Local" and its separator, which shows that the title leads.
    // The URL follows in the rest of the hash and is not compared here.
    EXPECT_EQ(std::vector<std::uint8_t>(fresh->begin(), fresh->begin() + 6), std::vector<std::uint8_t>(made.begin(), made.end())) << "made from the item's title first";
    // One message per read, in the order of the calls above. The reads still return usable values;
    // the messages tell that a caller asked for something this item never wrote.
    EXPECT_EQ(tryingToRead(), (std::vector<std::string>{
                                  "Trying to read the value for a key even though the key was not modified locally in record. Record name: <m>, key: Title.",
                                  "Trying to read the transformed value for a key even though the key was not modified locally in record. Record name: "
                                  "<m>, key: Title.",
                                  "Trying to read the value of ParentFolder on a record whose parent was not updated locally. Record name: <m>.",
                                  "Trying to read the value of IdentityHash on a record whose Title or URL was not updated locally. Record name: <m>.",
                              }));

    // A local title change is written into the record: the record answers, even after the
    // item changed again; the URL nobody wrote still comes from the item.
    auto edited = CloudBookmark::cloudBookmarkWithChange(
        raisedChange([&] { accessor.setValue(Value(std::string("Edited")), "Title", item); }, hashing), db, accessor, hashing);
    ASSERT_TRUE(edited);
    // The item now says "Later" while the record made from the change says "Edited". The two
    // differ on purpose, so the next reads show which of them answers.
    accessor.setValue(Value(std::string("Later")), "Title", accessor.copyItemWithServerId("m", db));
    logs.clear();
    EXPECT_EQ(edited->modifiedOrLocalValueForKey("Title"), Value(std::string("Edited")));
    const auto raw = edited->transformedModifiedOrLocalValueForKey("Title");
    ASSERT_TRUE(raw && raw->value);
    EXPECT_TRUE(raw->encrypted);
    // The raw value is the record's own encrypted field, not a new transformation of the item's
    // title, which would by now give "Later".
    EXPECT_EQ(*raw->value, edited->record().encryptedValues().at("Title"));
    const QSRecordValue* storedHash = edited->record().objectForKey("IdentityHash");
    ASSERT_TRUE(storedHash && storedHash->asData());
    // The hash is the one stored in the record as well. Making it anew from the item would include
    // the title "Later" and no longer match the record that is sent.
    EXPECT_EQ(edited->modifiedOrLocalIdentityHash(hashing), *storedHash->asData());
    EXPECT_TRUE(tryingToRead().empty());
    EXPECT_EQ(edited->modifiedOrLocalValueForKey("URL"), Value(std::string("https://local.example/")));
    // Reading the URL falls back to the item and logs one line, although it shares its generation
    // group with the title. What counts is whether the value itself was written, not whether its
    // group was raised.
    EXPECT_EQ(tryingToRead().size(), 1u);

    // Deleted here: nothing to read, each form says so.
    auto deleted = CloudBookmark::cloudBookmarkWithChange(
        raisedChange([&] { ASSERT_TRUE(accessor.deleteItem(accessor.copyItemWithServerId("m", db))); }, hashing), db, accessor, hashing);
    ASSERT_TRUE(deleted);
    logs.clear();
    // A deleted item does not fall back to anything: the value is null and the three other forms
    // are empty optionals. Callers have to handle that before they dereference a parent or a hash.
    EXPECT_TRUE(deleted->modifiedOrLocalValueForKey("Title").isNull());
    EXPECT_FALSE(deleted->transformedModifiedOrLocalValueForKey("Title"));
    EXPECT_FALSE(deleted->modifiedOrLocalParentReference(zone));
    EXPECT_FALSE(deleted->modifiedOrLocalIdentityHash(hashing));
    EXPECT_EQ(tryingToRead(), (std::vector<std::string>{
                                  "Trying to read the value for a key on a record that was deleted locally. Record name: <m>, key: Title.",
                                  "Trying to read the transformed value for a key on a record that was deleted locally. Record name: <m>, key: Title.",
                                  "Trying to read the value of ParentFolder on a record that was deleted locally. Record name: <m>.",
                                  "Trying to read the value of IdentityHash on a record that was deleted locally. Record name: <m>.",
                              }));
}

// Preparing a record compares its change with what the generation update collected: a
// difference either way is an error, and so is a group still pending that a later update
// leaves out; once the server took the record, nothing is pending any more.
TEST_F(CloudBookmarkItem, AChangeWhoseAttributesDifferFromItsRaisedGenerationsIsAnError) {
    auto item = makeLocal(true);
    // The comparisons logged at error level.
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    // Shared with the sink, which holds its own reference, so the list stays alive for as long as
    // the sink does. The mutex is there because the sink and the test may use the list from
    // different threads.
    auto errors = std::make_shared<Lines>();
    outside::log::setSinkForTesting([errors](const outside::log::Record& record) {
        if (record.level != outside::log::Level::Error || record.message.find("Attributes <") == std::string::npos) return;
        std::lock_guard lock(errors->mutex);
        errors->lines.push_back(record.category + ": " + record.message);
    });
    // Removes the sink in its destructor, so it also goes when an ASSERT leaves the test early. A
    // sink left in place would go on collecting the log of the tests that follow.
    struct Unset {
        ~Unset() { outside::log::setSinkForTesting(nullptr); }
    } unset;
    // Takes the collected lines and leaves an empty list. The calls below that ignore the result
    // use it to discard earlier lines, so each comparison sees just the step before it.
    auto comparisons = [&] {
        std::lock_guard lock(errors->mutex);
        return std::exchange(errors->lines, {});
    };
    const auto title = raisedChange([&] { accessor.setValue(Value(std::string("Edited")), "Title", item); }, updater);
    QNBookmarkChange url = title;
    // The generations were raised for the title, and the copy of the change now claims that the
    // URL was modified. That makes both sets non-empty and disjoint, so the comparison has to
    // report one error in each direction: Title as left out and URL as added.
    url.modifiedAttributes = QNBookmarkSyncModifiedAttributeURL;
    comparisons();
    ASSERT_TRUE(CloudBookmark::cloudBookmarkWithChange(url, db, accessor, updater));
    EXPECT_EQ(comparisons(), (std::vector<std::string>{
                                 "CloudBookmarks: Attributes <Title> are not included in the set of modified attributes to update the QSRecord "
                                 "despite being used to update the generation",
                                 "CloudBookmarks: Attributes <URL> are included in the set of modified attributes to update the QSRecord despite "
                                 "not being used to update the generation",
                             }));

    // The title was raised but never confirmed as saved, so it is still pending when the URL is
    // raised. The new change does not mention it, which is what the error reports.
    const auto edited = raisedChange([&] { accessor.setValue(Value(std::string("https://edited.example/")), "URL", item); }, updater);
    EXPECT_EQ(comparisons(), (std::vector<std::string>{"CloudBookmarks: Attributes <Title> no longer need update despite those changes from a "
                                                       "previous update not being validated"}));

    auto saved = CloudBookmark::cloudBookmarkWithChange(edited, db, accessor, updater);
    ASSERT_TRUE(saved);
    // Both steps of a successful save are needed before the last part: the record is marked as
    // saved and the local item is then written. After them the title can be raised again without a
    // word about the pending URL.
    saved->didSaveRecord();
    saved->updateLocalItemWithUpdater(updater);
    comparisons();
    const auto again = raisedChange([&] { accessor.setValue(Value(std::string("Again")), "Title", item); }, updater);
    ASSERT_TRUE(CloudBookmark::cloudBookmarkWithChange(again, db, accessor, updater));
    EXPECT_EQ(comparisons(), std::vector<std::string>{});
}

// The generation update of an edit writes the local item as every write of it does: it says
// so, the raised generations are in the item's sync data, and a reading list item tells the
// updater that it changed.
TEST_F(CloudBookmarkItem, AGenerationUpdateWritesTheLocalItem) {
    // Counts the notifications about reading list items, so that both directions can be checked:
    // one for a reading list item and none for an ordinary bookmark.
    struct Counting : Updater {
        int readingListUpdates = 0;
        void readingListBookmarkDidUpdate() override { ++readingListUpdates; }
    };
    const struct Case {
        const char* what;
        std::int64_t subtype;
        std::int64_t folder;
        int readingListUpdates;
    } cases[] = {
        {"a bookmark", 0, BookmarksRootID, 0},
        {"a reading list item", 1, BookmarksReadingListID, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives w0 and w1. The names must differ because both items exist in the same database and
        // are looked up by server ID afterwards.
        const std::string name = std::string("w") + std::to_string(c.subtype);
        auto item = accessor.createBookmark(c.subtype, c.folder, -1, db);
        ASSERT_TRUE(item);
        accessor.setServerId(name, item);
        Counting counting;
        CapturedLogs logs;
        raisedChange([&] { accessor.setValue(Value(std::string("Edited")), "Title", item); }, counting);
        // Exactly one line: the update may neither skip the write nor do it twice. The count
        // covers the whole of raisedChange, whose edit sets the title through the accessor.
        EXPECT_EQ(logs.count("CloudBookmarks: Saving record with name " + name + " locally"), 1u);
        EXPECT_EQ(counting.readingListUpdates, c.readingListUpdates);
        auto written = CloudBookmark::cloudBookmarkWithRecordName(name, db, accessor, counting);
        ASSERT_TRUE(written);
        // The item started without any sync data, so a valid generation here was created by the
        // update and was stored, as the bookmark is loaded anew from the database.
        EXPECT_TRUE(written->syncData().generationForKey(config->generationKeyForKey("Title")).isValid());
    }
}

TEST_F(CloudBookmarkItem, MigratingFillsInWhatTheServerLacks) {
    // The first three flags are the arguments of makeLocal and the last two are expectations:
    // whether a record has to be saved at all, and whether the item's place is written into it.
    const struct {
        const char* name;
        bool syncData, position, titleGeneration;
        bool saved;
        bool placeWritten;
    } cases[] = {
        {"known, placed and complete: nothing to save", true, true, true, false, false},
        {"known without the title's generation: the title is filled in", true, true, false, true, false},
        {"known without a position: placed", true, false, true, true, true},
        {"unknown to the server: a new record with everything", false, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accessor.deleteItem(accessor.copyItemWithServerId("m", db));
        makeLocal(c.syncData, c.position, c.titleGeneration);
        auto bookmark = CloudBookmark::cloudBookmarkToMigrateItemWithRecordName("m", db, accessor, updater);
        // No bookmark means that nothing has to be sent, which is the right answer for a complete
        // item and not a failure. The loop moves on before the checks that need a record.
        ASSERT_EQ(bool(bookmark), c.saved);
        if (!bookmark) continue;
        EXPECT_EQ(config->localValueForKey("Title", bookmark->record()), Value(std::string("Local")));
        EXPECT_TRUE(lumora_generationForKey(bookmark->record(), titleGroup()).isValid());
        // The record that makeLocal stores has no ParentFolder, so finding one shows that the
        // migration wrote it. That happens for a missing position and for an unknown item, and not
        // when the title's generation alone is missing.
        EXPECT_EQ(bookmark->record().objectForKey("ParentFolder") != nullptr, c.placeWritten);
        if (c.placeWritten) EXPECT_TRUE(lumora_generationForKey(bookmark->record(), "ParentAndPosition").isValid());
    }
    // A name without a local item gives nothing as well, the same answer as for an item that has
    // nothing to save.
    EXPECT_FALSE(CloudBookmark::cloudBookmarkToMigrateItemWithRecordName("nobody", db, accessor, updater));
}

// A record without a place generation is still added, where the local item already is.
TEST_F(CloudBookmarkItem, ARecordWithoutAPlaceGenerationStaysUnderTheLocalParent) {
    auto folder = accessor.createFolder(0, BookmarksRootID, -1, db);
    accessor.setServerId(std::string("F"), folder);
    auto item = accessor.createBookmark(0, folder->localID, -1, db);
    accessor.setServerId(std::string("m"), item);
    auto record = schemaRecord("BookmarkLeaf", "m");
    config->setLocalValue(Value(std::string("Remote")), "Title", record);
    // The title's group gets a generation and the place gets none, so the title is taken over
    // while the folder F, where the item already is, stays its parent.
    lumora_setGeneration(record, KRTCRDTGeneration("other", 3), titleGroup());
    auto bookmark = CloudBookmark::cloudBookmarkWithAddedRecord(record, config, db, accessor, updater);
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->parentRecordName(), "F");
    EXPECT_EQ(accessor.copyValueForKey("Title", item), Value(std::string("Remote")));
}

// An asset a record brings is copied into place, not written as a value.
TEST_F(CloudBookmarkItem, AssetsAreCopiedIntoPlace) {
    const auto groupConfig = Config::tabGroupConfiguration();
    QSRecord record("TabGroup", QSRecordID("G", lumora_tabGroupsRecordZoneID()));
    // Just a path: no file is created there. The test follows the value through the bookmark, and
    // the updater's copy does not touch the disk.
    const auto image = (home / "image.png").string();
    groupConfig->setLocalValue(Value(image), "BackgroundImage", record);
    lumora_setGeneration(record, KRTCRDTGeneration("other", 2), groupConfig->generationKeyForKey("BackgroundImage"));
    auto bookmark = CloudBookmark::cloudBookmarkWithAddedRecord(record, groupConfig, db, accessor, updater);
    ASSERT_TRUE(bookmark);
    // Assets are kept apart from the other modified attributes, and the next line checks that the
    // image is not in both places. If it were, the source path would be written to the item as a
    // value as well.
    EXPECT_EQ(bookmark->remotelyModifiedAssetAttributes().at("BackgroundImage"), Value(image));
    EXPECT_FALSE(bookmark->remotelyModifiedAttributes().contains("BackgroundImage"));
    // Its generation is taken with it, so a later local change of the image wins.
    EXPECT_EQ(bookmark->syncData().generationForKey(groupConfig->generationKeyForKey("BackgroundImage")), KRTCRDTGeneration("other", 2));
    bookmark->saveAssetsIfNeededWithUpdater(updater);
    // One request with the record's file as its source. The updater completes it at once without
    // an error, which is why the list of waiting assets is already empty on the next check.
    ASSERT_EQ(updater.assetCopies.size(), 1u);
    EXPECT_EQ(updater.assetCopies[0].first, Value(image));
    EXPECT_TRUE(bookmark->remotelyModifiedAssetAttributes().empty());
}

// A copy that completes on another queue writes the item on the queue the database is used on,
// not from the copying one.
TEST_F(CloudBookmarkItem, AnAssetCopiedElsewhereIsWrittenOnTheDatabasesQueue) {
    using outside::dispatch::Queue;
    const auto groupConfig = Config::tabGroupConfiguration();
    // The record takes the image away.
    QSRecord record("TabGroup", QSRecordID("G", lumora_tabGroupsRecordZoneID()));
    // The image has a generation but no value, which is how a record says that it was removed.
    // Without the generation the absent field would have no weight against the local item.
    lumora_setGeneration(record, KRTCRDTGeneration("other", 2), groupConfig->generationKeyForKey("BackgroundImage"));
    auto bookmark = CloudBookmark::cloudBookmarkWithAddedRecord(record, groupConfig, db, accessor, updater);
    ASSERT_TRUE(bookmark);
    const Value before(std::string("/images/old.png"));
    // Set after the record was merged, so the item still has an image that the finished copy has
    // to clear. Without it the item would hold nothing before and after, and the time of the write
    // could not be seen.
    ASSERT_TRUE(accessor.setValue(before, "BackgroundImage", bookmark->item()));
    const auto copier = Queue::makeSerial("com.zantic.Lumora.tests.assetCopier");
    updater.holdAssetCompletions = true;
    runMainUntilFinished([&](std::function<void()> finished) {
        bookmark->saveAssetsIfNeededWithUpdater(updater);
        ASSERT_EQ(updater.heldAssetCompletions.size(), 1u);
        // The source is null because there is nothing to copy. The request is still made, so the
        // removal takes the same path as a new image does.
        EXPECT_TRUE(updater.assetCopies.at(0).first.isNull());
        // On the copier's own thread, while the main queue waits for it.
        std::promise<void> copied;
        copier->async([&] {
            updater.heldAssetCompletions[0](std::nullopt);
            copied.set_value();
        });
        // The main queue is blocked here until the copier has run the completion. A write that was
        // handed to the main queue cannot have happened yet, so the old value must still be there;
        // a new value would have been written by the copier itself.
        copied.get_future().wait();
        EXPECT_EQ(accessor.copyValueForKey("BackgroundImage", bookmark->item()), before) << "written from the copying queue";
        // The main queue runs its blocks in order. The completion queued its write before this
        // block was added, so the write is done by the time the image is read here. Calling
        // `finished` from inside the block keeps the captured locals alive until then.
        Queue::main()->async([&, finished] {
            EXPECT_TRUE(accessor.copyValueForKey("BackgroundImage", bookmark->item()).isNull());
            finished();
        });
    });
}

}  // namespace bookmark_schema_tests

namespace bookmark_debugger_tests {

using outside::Value;
using Config = CloudBookmarkItemConfiguration;

// A debugger around a store of a record server of its own, for the steps that take the store's
// item configurations and nothing it fetches. One per store type, kept for the whole run.
const CloudBookmarkDebugger& bookmarkDebugger(CloudBookmarkStoreType type = CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks) {
    static const outside::testing::TemporaryDirectory home;
    // Never destroyed, so that no store is torn down while the process ends.
    static auto* debuggers = new std::map<CloudBookmarkStoreType, const CloudBookmarkDebugger*>;
    // A reference to the map's slot: looking up a new type inserts a null pointer, and assigning
    // through the reference below fills the slot for later calls.
    auto& debugger = (*debuggers)[type];
    if (!debugger) {
        // Each store type has its own directory, so that the record files, assets and bookmark
        // databases of the debuggers do not meet.
        const auto directory = home / std::to_string(static_cast<int>(type));
        std::filesystem::create_directories(directory);
        auto storage = outside::nimbra::openSQLiteStorage((directory / "records.db").string());
        auto server = outside::nimbra::NimbraServer::make(*storage);
        QSContainerOptions options;
        options.assetCacheDirectory = directory / "assets";
        auto container = QSContainer::make("com.zantic.Lumora.Bookmarks",
                                           outside::nimbra::makeInProcessTransport(server, *server->provisionDevice("alice", "debugger")), options);
        debugger = new CloudBookmarkDebugger(CloudBookmarkStore::make(type, container), KRTBookmarkDBAccess(directory / "bookmarks.db"), directory, -1);
    }
    return *debugger;
}

// A bookmark record as the dump expects it, with title, parent and state set. The configuration
// writes title and URL so that they land where the debugger reads them. A leaf's URL ends in its
// record name, b1 for the record b1, and any type other than BookmarkList is treated as a
// bookmark.
QSRecord debuggerRecord(const std::string& type, const std::string& name, const std::string& parent, const std::string& title, std::int64_t state = 0) {
    QSRecord r(type, QSRecordID(name, lumora_bookmarksRecordZoneID()));
    const auto& config = type == "BookmarkList" ? *Config::bookmarkFolderConfigurationWithType(0) : *Config::bookmarkConfiguration();
    config.setLocalValue(Value(title), "Title", r);
    if (type == "BookmarkLeaf") config.setLocalValue(Value("https://example.com/" + name), "URL", r);
    r.setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID(parent, lumora_bookmarksRecordZoneID())}));
    lumora_setState(r, state);
    return r;
}

TEST(CloudBookmarkDebugger, ListsTheTreeAndUnrootedParentsByRecordID) {
    const std::vector<QSRecord> records{
        debuggerRecord("BookmarkList", "F", KRTCloudBookmarkListRecordNameTopBookmark, "Work"),
        debuggerRecord("BookmarkLeaf", "b1", "F", "Wiki"),
        debuggerRecord("BookmarkLeaf", "b2", "F", "Gone", 1),
        debuggerRecord("BookmarkLeaf", "lost", "Vanished", "Orphan"),
    };
    // Lists the deleted items too and names "Vanished" as a known tombstone. That is why the
    // missing parent is printed as a tombstone here and as unknown in the second listing, which
    // gets no deletions.
    const auto all = bookmark_sync_testing::textWrittenTo([&](int fd) { bookmarkDebugger().printTreeWithRecords(records, {QSRecordID("Vanished", lumora_bookmarksRecordZoneID())}, true, fd); });
    EXPECT_NE(all.find("- ROOT (Bookmarks:__defaultOwner__); children: 1\n"), std::string::npos) << all;
    // F has two children, of which b1 is live and b2 is deleted, hence "2 (1 | 1)". The
    // indentation is part of the text searched for, so a folder on the wrong level is not found.
    EXPECT_NE(all.find("    - (F) (L) (1) F@Bookmarks:__defaultOwner__; children: 2 (1 | 1), title: 'Work', symbol: (null)"), std::string::npos) << all;
    EXPECT_NE(all.find("        - (B) (L) (1) b1@Bookmarks:__defaultOwner__; title: 'Wiki', url: 'https://example.com/b1', pinned: NO"), std::string::npos) << all;
    EXPECT_NE(all.find("- TOMBSTONE PARENT (Vanished@Bookmarks:__defaultOwner__); children: 1"), std::string::npos) << all;
    EXPECT_EQ(all.find("No unrooted bookmarks."), std::string::npos);
    // The counts per type and state are the summary table's, not the tree's.
    EXPECT_EQ(all.find("BookmarkLeaf"), std::string::npos) << all;
    const auto live = bookmark_sync_testing::textWrittenTo([&](int fd) { bookmarkDebugger().printTreeWithRecords(records, {}, false, fd); });
    // With deleted items left out, the title of b2 must not appear at all. The parent of "lost" is
    // still listed, since the item under it is live.
    EXPECT_EQ(live.find("'Gone'"), std::string::npos);
    EXPECT_NE(live.find("- UNKNOWN PARENT (Vanished@Bookmarks:__defaultOwner__)"), std::string::npos);
}

// The shared database holds zones of other owners, whose records may carry the same names as
// this user's: each zone's records stay apart in the tree and in the document.
TEST(CloudBookmarkDebugger, SameNamedRecordsOfTwoZonesStayApart) {
    // The zone has the same name as the user's and differs in its owner. Grouping by zone name or
    // by record name would therefore merge the two folders called F.
    const QSRecordZoneID other("Bookmarks", "someoneElse");
    // A record's zone is part of its ID, so the record is rebuilt and its plain and encrypted
    // values are copied. The parent reference has to be replaced after that, because the copied
    // one still points into the first zone. The record must have a parent.
    auto inZone = [&](QSRecord r, const QSRecordZoneID& zone) {
        QSRecord moved(r.recordType(), QSRecordID(r.recordID().recordName, zone));
        moved.values() = r.values();
        moved.encryptedValues() = r.encryptedValues();
        moved.setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID(r.objectForKey("ParentFolder")->asReference()->recordID.recordName, zone)}));
        return moved;
    };
    const std::vector<QSRecord> records{
        debuggerRecord("BookmarkList", "F", KRTCloudBookmarkListRecordNameTopBookmark, "Mine"),
        inZone(debuggerRecord("BookmarkList", "F", KRTCloudBookmarkListRecordNameTopBookmark, "Theirs"), other),
        inZone(debuggerRecord("BookmarkLeaf", "x", "F", "Their bookmark"), other),
    };
    const auto text = bookmark_sync_testing::textWrittenTo([&](int fd) { bookmarkDebugger().printTreeWithRecords(records, {}, true, fd); });
    // The folder line is matched together with the root line before it, so each F has to stand
    // under its own owner's root. The user's F has no children and the other owner's has one,
    // which shows that x was not counted for both.
    EXPECT_NE(text.find("- ROOT (Bookmarks:__defaultOwner__); children: 1\n    - (F) (L) (1) F@Bookmarks:__defaultOwner__; children: 0, title: 'Mine'"), std::string::npos) << text;
    EXPECT_NE(text.find("- ROOT (Bookmarks:someoneElse); children: 1\n    - (F) (L) (1) F@Bookmarks:someoneElse; children: 1, title: 'Theirs'"), std::string::npos) << text;
    EXPECT_NE(text.find("        - (B) (L) (1) x@Bookmarks:someoneElse; title: 'Their bookmark'"), std::string::npos) << text;

    const auto document = bookmarkDebugger().dataTreeAsPlist(records, {}, true);
    const auto& root = *document.at("Root").asArray();
    ASSERT_EQ(root.size(), 2u);
    // Collected in a set, since this part is about both folders being present and not about their
    // order in the document.
    std::set<std::string> titles;
    for (const auto& folder : root) titles.insert(*folder.asDictionary()->at("Title").asString());
    EXPECT_EQ(titles, (std::set<std::string>{"Mine", "Theirs"}));
}

// Parents of the same name missing in several zones are listed with the bookmark zone's first,
// then those of the current user's other zones, then the rest by zone name.
TEST(CloudBookmarkDebugger, SameNamedRootsListTheBookmarkZoneFirstThenTheCurrentUsersZones) {
    // Exactly the reverse of the expected order, so neither the order of the input nor a listing
    // that keeps it can satisfy the check.
    const QSRecordZoneID zones[] = {{"Bookmarks", "someone"}, {"Aaa", "someone"}, {"Aaa"}, lumora_bookmarksRecordZoneID()};
    std::vector<QSRecord> records;
    for (const auto& zone : zones) {
        // The record names differ by zone while the missing parent is called P in each of them, so
        // the zone is all that can order the parents.
        QSRecord r("BookmarkLeaf", QSRecordID("in-" + zone.description(), zone));
        Config::bookmarkConfiguration()->setLocalValue(Value(std::string("Orphan")), "Title", r);
        r.setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID("P", zone)}));
        lumora_setState(r, 0);
        records.push_back(std::move(r));
    }
    const auto text = bookmark_sync_testing::textWrittenTo([&](int fd) { bookmarkDebugger().printTreeWithRecords(records, {}, true, fd); });
    std::vector<std::size_t> at;
    // The zones in the order in which they have to appear. Their offsets in the text are collected
    // and then have to be ascending; a zone that is not found stops the test at once, as its
    // offset would mean nothing.
    for (const char* zone : {"Bookmarks:__defaultOwner__", "Aaa:__defaultOwner__", "Aaa:someone", "Bookmarks:someone"}) {
        at.push_back(text.find(std::string("- UNKNOWN PARENT (P@") + zone + ")"));
        ASSERT_NE(at.back(), std::string::npos) << zone << "\n" << text;
    }
    // By zone name alone both Aaa zones would come first. The bookmark zone leads nevertheless,
    // the user's own Aaa follows, and the two zones of the other owner are then sorted by name.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
}

// Records without a parent, whatever their zone, hang under one placeholder: the null record
// "(null)" in the current user's zone "(null)".
TEST(CloudBookmarkDebugger, ParentlessRecordsOfEveryZoneShareTheNullRecordsPlaceholder) {
    std::vector<QSRecord> records;
    for (const QSRecordZoneID& zone : {lumora_bookmarksRecordZoneID(), QSRecordZoneID("Bookmarks", "someone")}) {
        // Both records are called "loose" and have no parent field at all. Had the missing parent
        // been looked up in each record's own zone, there would be two placeholders.
        QSRecord r("BookmarkLeaf", QSRecordID("loose", zone));
        Config::bookmarkConfiguration()->setLocalValue(Value(std::string("Loose")), "Title", r);
        lumora_setState(r, 0);
        records.push_back(std::move(r));
    }
    EXPECT_EQ(CloudBookmarkDebugger::nullRecordID().description(), "(null)@(null):__defaultOwner__");
    const auto text = bookmark_sync_testing::textWrittenTo([&](int fd) { bookmarkDebugger().printTreeWithRecords(records, {}, true, fd); });
    const std::string placeholder = "- UNKNOWN PARENT ((null)@(null):__defaultOwner__); children: 2\n";
    ASSERT_NE(text.find(placeholder), std::string::npos) << text;
    // Searches again from one character after the first match, so a second placeholder of the same
    // form would be found. The next check excludes one that was named after the bookmarks zone.
    EXPECT_EQ(text.find(placeholder, text.find(placeholder) + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("PARENT ((null)@Bookmarks"), std::string::npos) << text;

    const auto document = bookmarkDebugger().dataTreeAsPlist(records, {}, true);
    const auto& unrooted = *document.at("UnrootedParents").asArray();
    ASSERT_EQ(unrooted.size(), 1u);
    const auto& parent = *unrooted[0].asDictionary();
    EXPECT_EQ(*parent.at("RecordID").asString(), "(null)@(null):__defaultOwner__");
    EXPECT_EQ(parent.at("Children").asArray()->size(), 2u);
}

// The records the dump reads as bookmark items are those its store's item configurations parse:
// a tab group is an item of the tab group store and an unknown record of the bookmark store.
TEST(CloudBookmarkDebugger, ItemsAreThoseTheStoresConfigurationsParse) {
    // The same record is given to both debuggers. It even lies in the bookmarks zone, so the
    // store's configurations decide how it is read and the zone does not.
    QSRecord tabGroup(Config::tabGroupConfiguration()->recordType(), QSRecordID("group", lumora_bookmarksRecordZoneID()));
    Config::tabGroupConfiguration()->setLocalValue(Value(std::string("Trip")), "Title", tabGroup);
    lumora_setState(tabGroup, 0);
    const auto asItem = bookmarkDebugger(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups).dictionaryRepresentationForRecord(tabGroup);
    EXPECT_EQ(*asItem.at("Title").asString(), "Trip");
    // "AllKeys" belongs to the generic form for unknown records. An item has a title and no
    // "AllKeys", and for the other store it is the other way round, so the two keys tell which
    // form was chosen.
    EXPECT_FALSE(asItem.contains("AllKeys"));
    const auto asOther = bookmarkDebugger().dictionaryRepresentationForRecord(tabGroup);
    EXPECT_TRUE(asOther.contains("AllKeys"));
    EXPECT_FALSE(asOther.contains("Title"));
}

// A missing parent is a tombstone in the document when a bookmark record of its ID was deleted;
// a deleted record of another type that happens to carry the name leaves it unknown.
TEST(CloudBookmarkDebugger, TheDocumentsTombstoneParentsAreDeletedBookmarkRecords) {
    const std::vector<QSRecord> records{debuggerRecord("BookmarkLeaf", "lost", "Vanished", "Orphan")};
    const QSRecordID vanished("Vanished", lumora_bookmarksRecordZoneID());
    // The same record ID is reported as deleted under different types. The empty type stands for a
    // deletion whose type is not known, and this must not be taken for a bookmark's.
    const struct {
        std::string deletedType;
        bool tombstone;
    } cases[] = {{"BookmarkList", true}, {"", false}, {"TabGroupTabParticipantPresence", false}, {"EncryptionInfo", false}};
    for (const auto& c : cases) {
        const auto document = bookmarkDebugger().propertyListDocument(records, {{vanished, c.deletedType}}, true);
        const auto& unrooted = *document.at("UnrootedParents").asArray();
        ASSERT_EQ(unrooted.size(), 1u) << c.deletedType;
        EXPECT_EQ(*unrooted[0].asDictionary()->at("IsTombstone").asBool(), c.tombstone) << c.deletedType;
    }
}

// The generic keys name the device and the user that changed the record last and the user that
// made it (by their user record IDs), and the record's expiry; "(null)" when the record server
// named none.
TEST(CloudBookmarkDebugger, TheGenericKeysNameTheLastModifyingDeviceAndUser) {
    // The expiry times are relative to the present: 3600 seconds ahead is not expired, one second
    // ago is. The margin ahead keeps the first case from expiring while the test runs.
    const double now = outside::dispatch::wallNow().secondsSinceReferenceDate;
    const struct {
        std::string device, user, creator;
        std::optional<double> expires;
        std::string deviceText, userText, creatorText;
        bool expired;
    } cases[] = {
        {"phone", "alice-record", "bob-record", now + 3600, "phone", "alice-record@_defaultZone:__defaultOwner__",
         "bob-record@_defaultZone:__defaultOwner__", false},
        {"", "", "", std::nullopt, "(null)", "(null)", "(null)", false},
        {"phone", "alice-record", "alice-record", now - 1, "phone", "alice-record@_defaultZone:__defaultOwner__",
         "alice-record@_defaultZone:__defaultOwner__", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userText);
        // The type "Note" belongs to no item configuration, and the function is static, so no
        // store has a part in what these keys say.
        QSRecord record("Note", QSRecordID("n", lumora_bookmarksRecordZoneID()));
        record.setLastModifiedDevice(c.device);
        record.setLastModifiedUserRecordName(c.user);
        record.setCreatorUserRecordName(c.creator);
        if (c.expires) record.setExpirationDate(outside::Date{*c.expires});
        const auto d = CloudBookmarkDebugger::dictionaryRepresentationForGenericRecord(record);
        EXPECT_EQ(*d.at("ModifiedByDevice").asString(), c.deviceText);
        EXPECT_EQ(*d.at("LastModifiedUserRecordID").asString(), c.userText);
        EXPECT_EQ(*d.at("CreatorUserRecordID").asString(), c.creatorText);
        if (c.expires) {
            // An expiry that is set stays a date in the document. The text "(null)" replaces it
            // when there is none, so a reader has to be ready for two kinds of value under this
            // key.
            ASSERT_TRUE(d.at("ExpirationDate").asDate());
            EXPECT_EQ(d.at("ExpirationDate").asDate()->secondsSinceReferenceDate, *c.expires);
        } else {
            EXPECT_EQ(*d.at("ExpirationDate").asString(), "(null)");
        }
        // A record without an expiry counts as not expired; an absent date must not be read as one
        // that lies in the past.
        EXPECT_EQ(*d.at("IsExpired").asBool(), c.expired);
    }
}

// A state met on one bookmark type is counted, with 0, for every bookmark type of the document,
// as in the summary table's columns; a record with no "Deleted" field has the largest state.
TEST(CloudBookmarkDebugger, AStateMetOnOneBookmarkTypeIsCountedForEveryBookmarkType) {
    auto stateless = debuggerRecord("BookmarkLeaf", "b", "F", "No state");
    // debuggerRecord always writes a state, 0 unless told otherwise, so the field has to be
    // removed again to get a record without one.
    stateless.values().erase("Deleted");
    const std::vector<QSRecord> records{debuggerRecord("BookmarkList", "F", KRTCloudBookmarkListRecordNameTopBookmark, "Work"), stateless};
    const auto document = bookmarkDebugger().propertyListDocument(records, {}, true);
    const auto& countsByType = *document.at("RecordCountsByTypes").asDictionary();
    // The number is the largest signed 64-bit value, 2 to the power of 63 minus 1. It stands for
    // "no state field" in the dump, where lumora_state reads a missing field as 0.
    const std::string key = "NumberOfRecordsWithState <9223372036854775807>";
    EXPECT_EQ(countsByType.at("BookmarkLeaf").asDictionary()->at(key).asInt64(), 1);
    // The folder F has an ordinary state, but the key has to be present for its type as well. The
    // assertion comes before the lookup so that a missing key ends the test with a message instead
    // of an exception from `at`.
    ASSERT_TRUE(countsByType.at("BookmarkList").asDictionary()->contains(key));
    EXPECT_EQ(countsByType.at("BookmarkList").asDictionary()->at(key).asInt64(), 0);
    const auto table = bookmarkDebugger().summaryTable(records, {}, {});
    EXPECT_NE(table.find("State <9223372036854775807>"), std::string::npos) << table;
}

// Two folders that name each other as parent reach no root; the dump shows them (and what is
// inside) as a loop rather than leaving them out.
TEST(CloudBookmarkDebugger, RecordsThatAreEachOthersAncestorsAreListedAsALoop) {
    // B comes first in the list, yet the loop is reported as (A, B) and begins with A, so the
    // output does not depend on the order in which the records were fetched.
    const std::vector<QSRecord> records{
        debuggerRecord("BookmarkList", "B", "A", "Second"),
        debuggerRecord("BookmarkList", "A", "B", "First"),
        debuggerRecord("BookmarkLeaf", "inside", "B", "Inside"),
        debuggerRecord("BookmarkLeaf", "fine", KRTCloudBookmarkListRecordNameTopBookmark, "Fine"),
    };
    const auto text = bookmark_sync_testing::textWrittenTo([&](int fd) { bookmarkDebugger().printTreeWithRecords(records, {}, true, fd); });
    EXPECT_NE(text.find("\n\n- LOOP OF PARENTS (A, B)\n- (F) (L) (1) A@Bookmarks:__defaultOwner__; children: 1, title: 'First'"), std::string::npos) << text;
    // B counts two children, A and "inside". The listing descends from A to B and then to
    // "inside", and does not go from B back to A, which would never end.
    EXPECT_NE(text.find("    - (F) (L) (1) B@Bookmarks:__defaultOwner__; children: 2, title: 'Second'"), std::string::npos) << text;
    EXPECT_NE(text.find("        - (B) (L) (1) inside@Bookmarks:__defaultOwner__; title: 'Inside'"), std::string::npos) << text;
    EXPECT_EQ(text.find("No unrooted bookmarks."), std::string::npos) << text;

    const auto document = bookmarkDebugger().dataTreeAsPlist(records, {}, true);
    ASSERT_TRUE(document.contains("ParentLoops"));
    const auto& loop = *document.at("ParentLoops").asArray()->at(0).asDictionary();
    EXPECT_EQ(*loop.at("RecordNames").asArray(), (Value::Array{Value("A"), Value("B")}));
    const auto& first = *loop.at("Children").asArray()->at(0).asDictionary();
    EXPECT_EQ(*first.at("Title").asString(), "First");
    const auto& second = *first.at("Children").asArray()->at(0).asDictionary();
    // B has one child in the document, "inside", although the text above counts two. The count
    // includes A; the children that are written do not.
    EXPECT_EQ(second.at("Children").asArray()->size(), 1u) << "the way back to A is not followed";
    EXPECT_EQ(document.at("Root").asArray()->size(), 1u);
    // Takes the one record outside the loop. Without a loop the key is absent altogether, not
    // present with an empty array.
    EXPECT_FALSE(bookmarkDebugger().dataTreeAsPlist({records[3]}, {}, true).contains("ParentLoops"));
}

// The records fetched set the depth of the tree: a chain of folders far deeper than the stack of
// the thread that dumps it can recurse (10,000 folders on 1 MiB, about 100 bytes a level) is
// listed whole, and the document lists it only as deep as its readers take.
TEST(CloudBookmarkDebugger, AVeryDeepChainOfFoldersIsDumpedWithoutRecursion) {
    constexpr int kDepth = 10000;
    constexpr std::size_t kStackBytes = 1024 * 1024;
    std::vector<QSRecord> records;
    records.reserve(kDepth);
    for (int i = 0; i < kDepth; ++i) {
        // f0 hangs under the top list and each later folder under the one before it, f1 under f0
        // and so on to f9999. The whole tree is a single path.
        records.push_back(debuggerRecord("BookmarkList", "f" + std::to_string(i), i ? "f" + std::to_string(i - 1) : KRTCloudBookmarkListRecordNameTopBookmark, "Level"));
    }
    std::string text;
    Value::Dictionary document;
    // Leaves its results in locals of the test and makes no assertions itself, so the thread
    // merely does the work and the checks run after it has ended. It is not const because its
    // address is passed on as a plain void pointer.
    std::function<void()> dump = [&] {
        text = bookmark_sync_testing::textWrittenTo([&](int fd) { bookmarkDebugger().printTreeWithRecords(records, {}, true, fd); });
        document = bookmarkDebugger().dataTreeAsPlist(records, {}, true);
    };
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // The stack size has to be set before the thread is created. Fixing it here makes the test
    // independent of how much stack the thread running the tests happens to have.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStackBytes), 0);
    pthread_t dumper;
    // A lambda without captures converts to the function pointer that pthread_create takes. It
    // therefore cannot see `dump`, which reaches it through the void pointer argument.
    const int started = pthread_create(&dumper, &attributes, [](void* work) -> void* {
        (*static_cast<std::function<void()>*>(work))();
        return nullptr;
    }, &dump);
    // The attributes are used during creation, so they can be released at once without an effect
    // on the running thread. This happens before the assertion so that a failed start does not
    // skip it.
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    // The join has to succeed before `text` and `document` are read, since the other thread writes
    // them, and `dump` itself must stay alive until then.
    ASSERT_EQ(pthread_join(dumper, nullptr), 0);
    EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n') >= kDepth), 1);
    EXPECT_NE(text.find("f9999@Bookmarks:__defaultOwner__; children: 0"), std::string::npos);

    // Follows the first child from level to level with a loop, counting the folders on the way. It
    // stops at a folder without children or with an empty list, so it measures how deep the
    // document really goes.
    int depth = 0;
    const Value::Array* level = document.at("Root").asArray();
    while (level && !level->empty()) {
        ++depth;
        const auto& folder = *level->front().asDictionary();
        level = folder.contains("Children") ? folder.at("Children").asArray() : nullptr;
    }
    // Of the 10,000 levels the document keeps 50, while the text above reaches f9999. Encoding and
    // decoding the document as XML afterwards shows that this depth is one the property-list
    // reader accepts.
    EXPECT_EQ(depth, 50);
    auto xml = outside::plist::encode(Value(document), outside::plist::Format::XML);
    ASSERT_TRUE(xml.ok());
    EXPECT_TRUE(outside::plist::decode(*xml).ok());
}

// Presence records: this user's own first, then those of the private database (zones the user
// owns) before those shared with the user, then by record name.
TEST(CloudBookmarkDebugger, PresenceOfThePrivateDatabaseComesBeforeThatOfSharedZones) {
    const QSRecordZoneID mine("TabGroup-mine", QSCurrentUserDefaultName), theirs("TabGroup-theirs", "alice");
    // A record without a participant leaves the field out entirely. The current user's own
    // presence is recognised by the record name UserTabGroupPresence, as another test shows that a
    // nameless one is listed as "(null)".
    auto presence = [](const std::string& name, const std::string& participant, const QSRecordZoneID& zone) {
        QSRecord r("TabGroupTabParticipantPresence", QSRecordID(name, zone));
        r.setObject("TabGroupTab", QSRecordValue(QSReference{QSRecordID("tab", zone)}));
        if (!participant.empty()) r.setObject("Participant", QSRecordValue(QSReference{QSRecordID(participant, zone)}));
        return r;
    };
    // The shared record's name begins with "a" and the private one's with "b", and the user's own
    // comes last. Sorting by name alone or keeping the input order would both give a different
    // listing.
    const std::vector<QSRecord> records{presence("a-shared", "carol", theirs), presence("b-private", "dave", mine),
                                        presence("UserTabGroupPresence", "", mine)};
    const auto text = bookmarkDebugger().closingSection(records, {});
    const auto own = text.find("\t(P) Current User Expected Tab"), dave = text.find("\t(S) dave"), carol = text.find("\t(S) carol");
    // A text that is not found gives npos, the greatest possible offset. In the comparisons below
    // that would already fail for the first two, but it would pass unnoticed for the last one, so
    // this is the offset that needs an assertion of its own.
    ASSERT_NE(carol, std::string::npos) << text;
    EXPECT_LT(own, dave) << text;
    EXPECT_LT(dave, carol) << text;
}

// A zone-wide share and the presence records of its participants: the closing section lists
// the share's people, the document their dictionaries, and presence records name each person.
TEST(CloudBookmarkDebugger, SharesAndPresenceNameTheParticipants) {
    const QSRecordZoneID zone("TabGroup-trip", QSCurrentUserDefaultName);
    QSRecord share = QSMakeZoneWideShare(zone);
    share.setShareURL("https://share.example/s/1");
    share.setObject(QSShareTypeKey, QSRecordValue(std::string("com.zantic.Lumora.SharedTabGroup")));
    QSShareParticipant bob;
    bob.participantID = "p-bob";
    bob.userIdentity.userRecordName = "bob";
    bob.userIdentity.givenName = "Bob";
    bob.userIdentity.familyName = "Builder";
    bob.userIdentity.lookupInfo.emailAddress = "bob@example.test";
    bob.role = QSShareParticipantRole::PrivateUser;
    bob.permission = QSShareParticipantPermission::ReadWrite;
    bob.acceptanceStatus = QSShareParticipantAcceptanceStatus::Accepted;
    // An invited person who has not answered: there is an address and a status, but no record
    // name, role or permission. The output has to fill these gaps with "(null)" and "Unknown".
    QSShareParticipant invited;
    invited.userIdentity.lookupInfo.emailAddress = "carol@example.test";
    invited.acceptanceStatus = QSShareParticipantAcceptanceStatus::Pending;
    share.participants() = {bob, invited};
    share.setObject(QSShareTitleKey, QSRecordValue(std::string("Trip")));
    QSShareParticipant alice;
    alice.participantID = "p-alice";
    alice.userIdentity.userRecordName = "alice";
    alice.role = QSShareParticipantRole::Owner;
    alice.permission = QSShareParticipantPermission::ReadWrite;
    alice.acceptanceStatus = QSShareParticipantAcceptanceStatus::Accepted;
    alice.isOrgAdminUser = true;
    // The owner is not among the two participants set above and is added through this call. The
    // listing below therefore shows three people, with the owner first.
    share.setOwner(alice);
    share.setCurrentUserParticipant(bob);  // as bob's device fetched it
    auto presence = [&](const std::string& name, const std::string& participant) {
        QSRecord r("TabGroupTabParticipantPresence", QSRecordID(name, zone));
        r.setObject("TabGroupTab", QSRecordValue(QSReference{QSRecordID("tab-1", zone)}));
        if (!participant.empty()) r.setObject("Participant", QSRecordValue(QSReference{QSRecordID(participant, zone)}));
        return r;
    };
    // The first presence names a participant by user record name and is matched with a name. The
    // last uses "p-alice", which is the owner's participant ID and not the record name "alice", so
    // it stays without one.
    const std::vector<QSRecord> records{share, presence("p2", "bob"), presence("UserTabGroupPresence", ""), presence("p3", ""),
                                        presence("p4", "p-alice")};

    const auto text = bookmarkDebugger().closingSection(records, {});
    // The block is matched as a whole, which fixes the order of the people as well: the owner,
    // then the others as they were added. Parts that are unknown, such as a name, are left out of
    // the line, whereas role and permission are always written in these three.
    EXPECT_NE(text.find("- SHARES\n\t- " + share.recordID().description() + ", URL: https://share.example/s/1, permission: None, participants: 3\n"
                        "\t\t- alice (Owner), role: Owner, status: Accepted, permission: ReadWrite\n"
                        "\t\t- bob (Current User), name: Bob Builder, email: bob@example.test, role: PrivateUser, status: Accepted, permission: ReadWrite\n"
                        "\t\t- (null), email: carol@example.test, role: Unknown, status: Pending, permission: Unknown\n"),
              std::string::npos)
        << text;
    const std::string tab = QSRecordID("tab-1", zone).description();
    // The user's own presence is marked (P) and comes first; the rest follow in the order p2, p3,
    // p4. The columns are the person, the name and the tab, with "(null)" in place of what could
    // not be found.
    EXPECT_NE(text.find("\t(P) Current User Expected Tab: " + tab + "\n\t(S) bob (Current User), Bob Builder, " + tab + "\n\t(S) (null), (null), " + tab +
                        "\n\t(S) p-alice, (null), " + tab + "\n"),
              std::string::npos)
        << text;

    const auto document = bookmarkDebugger().propertyListDocument(records, {}, true);
    const auto& shareEntry = *document.at("Shares").asArray()->at(0).asDictionary();
    EXPECT_EQ(*shareEntry.at("Type").asString(), "com.zantic.Lumora.SharedTabGroup");
    EXPECT_EQ(*shareEntry.at("Title").asString(), "Trip");
    EXPECT_EQ(*shareEntry.at("PublicPermission").asString(), "None");
    // What a participant's leaving does is named; a value this system does not know is shown as such.
    EXPECT_EQ(*shareEntry.at("ParticipantSelfRemovalBehavior").asString(), "Default");
    for (const auto& [value, text] : {std::pair<std::int64_t, std::string>{1, "Allowed"}, {7, "Unknown (7)"}}) {
        // The share is copied for each value, so the entry already taken from the document and the
        // checks after this loop keep the share without this setting. Value 7 is shown with its
        // number, which keeps an unknown setting from looking like the default.
        QSRecord behaving = share;
        behaving.setObject(QSShareParticipantSelfRemovalBehaviorKey, QSRecordValue(value));
        EXPECT_EQ(*CloudBookmarkDebugger::dictionaryRepresentationForQSShare(behaving).at("ParticipantSelfRemovalBehavior").asString(), text);
    }
    const auto& people = *shareEntry.at("Participants").asArray();
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(people[1].asDictionary()->size(), 12u);
    struct Flags { bool owner, currentUser, currentUserParticipant; };
    // Who owns the share and who is looking at it are separate questions: the owner is not the
    // current user here, since the share was set up as the second participant's device fetched it.
    const Flags expected[] = {{true, false, false}, {false, true, true}, {false, false, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& person = *people[i].asDictionary();
        EXPECT_EQ(person.at("IsOwner").asBool(), expected[i].owner) << i;
        EXPECT_EQ(person.at("IsCurrentUser").asBool(), expected[i].currentUser) << i;
        EXPECT_EQ(person.at("IsCurrentUserParticipant").asBool(), expected[i].currentUserParticipant) << i;
    }
    // Whether a person administers their organisation is the participant's own answer.
    EXPECT_EQ(people[0].asDictionary()->at("IsOrgAdminUser").asBool(), true);
    EXPECT_EQ(people[1].asDictionary()->at("IsOrgAdminUser").asBool(), false);
    EXPECT_EQ(*people[1].asDictionary()->at("Name").asString(), "Bob Builder");
    // A participant's user is named as the generic keys name users: by its user record ID's description.
    EXPECT_EQ(*people[1].asDictionary()->at("UserRecordID").asString(), QSRecordID("bob").description());
    // Without a user record name there is no ID to describe, so the invited person gets the text
    // "(null)" and not the description of an ID with an empty name.
    EXPECT_EQ(*people[2].asDictionary()->at("UserRecordID").asString(), "(null)");
    const auto& seen = *document.at("Presence").asArray();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(*seen[0].asDictionary()->at("UserName").asString(), "CurrentUser");
    EXPECT_EQ(*seen[1].asDictionary()->at("UserName").asString(), "Bob Builder");
    EXPECT_EQ(seen[1].asDictionary()->at("IsCurrentUser").asBool(), true);
    EXPECT_EQ(seen[3].asDictionary()->at("IsCurrentUser").asBool(), false);
    EXPECT_EQ(*seen[2].asDictionary()->at("UserRecordID").asString(), "(null)");
    // A presence that cannot be matched has a "(null)" record ID but no user name key at all.
    // Readers of the document have to test for the key before they use it.
    EXPECT_FALSE(seen[2].asDictionary()->contains("UserName"));
    EXPECT_FALSE(bookmarkDebugger().propertyListDocument({}, {}, true).contains("Shares"));

    // The signed-in user's record ID, as the dump fetched it, names the current user too.
    const QSRecordID signedIn("p-alice");
    // With the signed-in ID given, the presence "p-alice" is recognised by that ID and becomes the
    // current user. Its name stays "(null)", since recognising the user adds nothing to what the
    // share knows.
    EXPECT_NE(bookmarkDebugger().closingSection(records, {}, signedIn).find("\t(S) p-alice (Current User), (null), " + tab + "\n"),
              std::string::npos);
    // A presence of the current-user owner name is listed under the signed-in user's own record name.
    std::vector<QSRecord> withOwnerName = records;
    // Added to a copy, so the `records` used for the document below stay as they were. This
    // presence names its participant by the owner placeholder, which has to be replaced by the
    // signed-in user's record name and then gives a second line for the same person.
    withOwnerName.push_back(presence("p5", QSCurrentUserDefaultName));
    EXPECT_NE(bookmarkDebugger().closingSection(withOwnerName, {}, signedIn).find("\t(S) p-alice (Current User), (null), " + tab + "\n\t(S) p-alice (Current User)"),
              std::string::npos)
        << bookmarkDebugger().closingSection(withOwnerName, {}, signedIn);
    const auto asAlice = bookmarkDebugger().propertyListDocument(records, {}, true, signedIn);
    EXPECT_EQ(asAlice.at("Presence").asArray()->at(3).asDictionary()->at("IsCurrentUser").asBool(), true);
}

TEST(CloudBookmarkDebugger, SummaryTableCountsRecordsPerTypeAndState) {
    std::vector<QSRecord> records{
        debuggerRecord("BookmarkLeaf", "b1", "F", "Wiki"),
        debuggerRecord("BookmarkLeaf", "b2", "F", "Gone", 1),
        QSRecord("EncryptionInfo", QSRecordID("EncryptionInfo", lumora_bookmarksRecordZoneID())),
    };
    // The second deletion has no type. It is counted in the total of deleted records, which is 2,
    // but has no row of its own in the table, where the one tombstone is that of the leaf.
    const std::vector<std::pair<QSRecordID, std::string>> deletions{{QSRecordID("x", lumora_bookmarksRecordZoneID()), "BookmarkLeaf"},
                                                                    {QSRecordID("y", lumora_bookmarksRecordZoneID()), ""}};
    // The four numbers are, in order, the private zones retrieved and deleted and the shared zones
    // retrieved and deleted. They all appear in the heading: 1 and 0, then 2 and 1.
    const auto text = bookmarkDebugger().summaryTable(records, deletions, {1, 0, 2, 1});
    // Compared in full, so the column widths count too. Of the two leaves b1 exists and b2 is
    // deleted, and Migrated shows 0. The state columns of EncryptionInfo are blank instead of 0,
    // as states do not apply to that type.
    EXPECT_EQ(text,
              "Did finish fetching records:\n"
              "\tRetrieved private database zones: 1, deleted zones: 0\n"
              "\tRetrieved shared database zones: 2, deleted zones: 1\n"
              "\tRetrieved records: 3, deleted records: 2\n"
              "\n"
              "| Type           | Count | Tombstones | Existing | Deleted | Migrated |\n"
              "|================|=======|============|==========|=========|==========|\n"
              "| BookmarkLeaf   | 2     | 1          | 1        | 1       | 0        |\n"
              "| EncryptionInfo | 1     | 0          |          |         |          |\n"
              "\n");
}

// The document holds only property-list values: written as XML and read back it is the same
// structure, with markup in titles escaped; the tree leaves out deleted items (and what was
// under a deleted folder) when asked, keeps unrooted parents apart, and never writes a key.
TEST(CloudBookmarkDebugger, PropertyListDocumentRoundTripsThroughXML) {
    QSRecord encryption("EncryptionInfo", QSRecordID("EncryptionInfo", lumora_bookmarksRecordZoneID()));
    encryption.setObject("KeyID", QSRecordValue(std::string("key-7")));
    // A key of the full length, so that a hash generator can be made from this record. The shorter
    // one used further down cannot serve, and that difference decides whether the identifier is
    // written.
    encryption.encryptedValues()["Key"] = QSRecordValue(outside::Data(KRTHashGenerator::kKeySize, 0x5e));
    QSRecord migration("MigrationState", QSRecordID("MigrationState", lumora_bookmarksRecordZoneID()));
    lumora_setMigrationState(migration, 2);
    std::vector<QSRecord> records{
        debuggerRecord("BookmarkList", "F", KRTCloudBookmarkListRecordNameTopBookmark, "Work <&> \"Play\""),
        debuggerRecord("BookmarkLeaf", "b1", "F", "Wiki"),
        debuggerRecord("BookmarkLeaf", "b2", "F", "Gone", 1),
        debuggerRecord("BookmarkList", "D", KRTCloudBookmarkListRecordNameTopBookmark, "Deleted folder", 1),
        debuggerRecord("BookmarkLeaf", "c", "D", "Under the deleted folder"),
        debuggerRecord("BookmarkLeaf", "lost", "Vanished", "Orphan"),
        encryption,
        migration,
        QSRecord("Mystery", QSRecordID("m", lumora_bookmarksRecordZoneID())),
    };
    const std::vector<std::pair<QSRecordID, std::string>> deletions{{QSRecordID("Vanished", lumora_bookmarksRecordZoneID()), "BookmarkList"},
                                                                    {QSRecordID("y", lumora_bookmarksRecordZoneID()), ""}};
    // The last argument leaves deleted items out of the tree. The counts are not affected by it:
    // b2 is missing from F's children but still counted in F's numbers and in the totals per type.
    const auto document = bookmarkDebugger().propertyListDocument(records, deletions, false);
    auto xml = outside::plist::encode(Value(document), outside::plist::Format::XML);
    ASSERT_TRUE(xml.ok());
    const std::string text(xml->begin(), xml->end());
    EXPECT_NE(text.find("Work &lt;&amp;&gt;"), std::string::npos) << text;
    auto read = outside::plist::decode(*xml);
    ASSERT_TRUE(read.ok());
    // Equality after the round trip also covers the types: an integer, a date or a boolean that
    // came back as text would make the two values differ.
    EXPECT_EQ(*read, Value(document));

    const auto& root = *document.at("Root").asArray();
    ASSERT_EQ(root.size(), 1u) << "the deleted folder and its child are left out";
    const auto& folder = *root[0].asDictionary();
    EXPECT_EQ(*folder.at("Title").asString(), "Work <&> \"Play\"");
    // Both children are counted, one live and one deleted, while the list below holds just the
    // live one. The difference is how a reader can see that something was left out.
    EXPECT_EQ(*folder.at("NumberOfChildren").asString(), "total: 2, live: 1, deleted: 1");
    const auto& children = *folder.at("Children").asArray();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(*children[0].asDictionary()->at("URL").asString(), "https://example.com/b1");
    EXPECT_EQ(children[0].asDictionary()->at("State").asInt64(), 0);
    const auto& unrooted = *document.at("UnrootedParents").asArray();
    ASSERT_EQ(unrooted.size(), 1u);
    // "Vanished" is among the deletions with a bookmark type, so the parent of "lost" is known to
    // have been deleted and is marked as a tombstone.
    EXPECT_EQ(unrooted[0].asDictionary()->at("IsTombstone").asBool(), true);
    EXPECT_EQ(unrooted[0].asDictionary()->at("Children").asArray()->size(), 1u);

    std::map<std::string, Value::Dictionary> byName;
    // All records of this test lie in one zone, so the first entry of the map holds them all. They
    // are indexed by their described ID, which is the form the document uses.
    for (const auto& entry : *document.at("RecordsByZones").asDictionary()->begin()->second.asArray()) {
        byName[*entry.asDictionary()->at("RecordID").asString()] = *entry.asDictionary();
    }
    // Looks a record up by its full description, with zone and owner. A record that is missing
    // from the document makes `at` throw, so it cannot pass as an empty dictionary.
    auto named = [&](const std::string& name) { return byName.at(QSRecordID(name, lumora_bookmarksRecordZoneID()).description()); };
    EXPECT_EQ(*named("EncryptionInfo").at("KeyID").asString(), "key-7");
    EXPECT_FALSE(named("EncryptionInfo").contains("Key"));
    // The identifier is the one a hash generator made from the record reads: a record holding
    // no usable key makes none, and its dictionary has no identifier. A requirements record
    // without its version has none either.
    QSRecord unusable = encryption;
    // Three bytes are not a key of the required length. The KeyID field is still in the copied
    // record, so its absence from the dictionary shows that the field is not simply copied out.
    unusable.encryptedValues()["Key"] = QSRecordValue(outside::Data{0x5e, 0xc2, 0xe7});
    EXPECT_FALSE(bookmarkDebugger().dictionaryRepresentationForRecord(unusable).contains("KeyID"));
    QSRecord requirements("SyncRequirements", QSRecordID("SyncRequirements", lumora_bookmarksRecordZoneID()));
    EXPECT_FALSE(bookmarkDebugger().dictionaryRepresentationForSyncRequirementsRecord(requirements).contains("MinimumSyncAPIVersion"));
    // Setting the field makes the key appear with the value 3. The missing version before it was
    // absent from the dictionary and not reported as 0.
    requirements.setObject("MinimumSyncAPIVersion", QSRecordValue(std::int64_t(3)));
    EXPECT_EQ(bookmarkDebugger().dictionaryRepresentationForSyncRequirementsRecord(requirements).at("MinimumSyncAPIVersion").asInt64(), 3);
    EXPECT_EQ(text.find("XsLn"), std::string::npos) << "the key's bytes are never written";
    EXPECT_EQ(named("MigrationState").at("MigrationState").asInt64(), 2);
    EXPECT_EQ(*named("MigrationState").at("MigratorDeviceIdentifier").asString(), "(null)");
    EXPECT_TRUE(named("m").at("AllKeys").asArray()->empty());
    EXPECT_TRUE(named("m").at("AllEncryptedKeys").asArray()->empty());
    EXPECT_EQ(*named("m").at("CreationDate").asString(), "(null)");
    // Counts b2 alone. The record "Vanished" was removed on the server and is listed under the
    // tombstones, whereas this number is about records that still exist and carry the deleted
    // state.
    EXPECT_EQ(document.at("RecordCountsByTypes").asDictionary()->at("BookmarkLeaf").asDictionary()->at("NumberOfDeletedRecords").asInt64(), 1);
    // Each bookmark type shows all three states, with 0 where none has it; other types none.
    const auto& countsByType = *document.at("RecordCountsByTypes").asDictionary();
    for (const char* type : {"BookmarkLeaf", "BookmarkList"}) {
        EXPECT_EQ(countsByType.at(type).asDictionary()->at("NumberOfMigratedRecords").asInt64(), 0) << type;
    }
    // F is the one existing folder, since D carries the deleted state. D is counted by type
    // although the tree leaves it out.
    EXPECT_EQ(countsByType.at("BookmarkList").asDictionary()->at("NumberOfExistingRecords").asInt64(), 1);
    EXPECT_FALSE(countsByType.at("Mystery").asDictionary()->contains("NumberOfExistingRecords"));
    EXPECT_EQ(document.at("Tombstones").asDictionary()->at("BookmarkList").asArray()->size(), 1u);

    // In record type order (bookmark types first), a deletion of no known type last.
    EXPECT_EQ(bookmarkDebugger().closingSection(records, deletions),
              "- TOMBSTONES PER RECORD TYPES\n"
              "\t- BookmarkList:\n"
              "\t\tVanished@Bookmarks:__defaultOwner__\n"
              "\t- (null):\n"
              "\t\ty@Bookmarks:__defaultOwner__\n");
}


}  // namespace bookmark_debugger_tests
