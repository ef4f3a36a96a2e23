/*
 * Pins down the JSON form of the exchange records: which texts decode, what is written back, which
 * error and coding path a bad text gives, and how records compare and hash. Most tests pass a
 * table of Case rows to check(), which decodes each text with hz_exchangeRecord and then either
 * examines the error or writes the record with hz_exchangeJSON and reads that text again. Written
 * texts are compared character for character, so member order and number format are part of the
 * contract. The other tests build records directly to cover dates, logging, hashing, construction
 * and nesting depth.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <type_traits>
#include <unordered_set>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Outside/Log/Log.h"

namespace {

using Code = HZExchangeDecodingErrorCode;

// One decoding: either the text the record is written back as, or the error it fails with.
struct Case {
    // Streamed into the assertions of check(), because all rows share the same source lines there
    // and a failure could not be traced to its row otherwise.
    const char* name;
    std::string json;
    // Compared as a whole string, so a timestamp read as 0 has to be given here as 0.0.
    std::string written;                   // when it decodes
    // Its presence selects the branch in check(): when set, written is ignored; when empty,
    // description and path are ignored.
    std::optional<Code> error = {};        // when it fails
    std::string description = {};          // a part of the error's description (may be empty)
    // Unlike description this is compared whole, so leaving it empty demands an error whose path
    // is empty or absent.
    std::string path = {};                 // the coding path, joined with "/"
};

// Turns the path array in the error's userInfo into one text: the elements "accounts", 0, "items"
// become "accounts/0/items". An element that is not text is taken to be an array index. When the
// key is missing or its value is not an array the result is empty, which looks the same as an
// error at the root.
std::string joined(const outside::Error& error) {
    std::string out;
    if (auto path = error.userInfo.find(HZExchangeCodingPathKey); path != error.userInfo.end() && path->second.asArray()) {
        for (const auto& element : *path->second.asArray()) {
            if (!out.empty()) out += "/";
            out += element.asString() ? *element.asString() : std::to_string(*element.asInt64());
        }
    }
    return out;
}

// Record appears nowhere in the parameters, so each call has to name it. A failing ASSERT returns
// from this function only: the remaining rows of that table are skipped, while the calling test
// goes on with its next table.
template <typename Record>
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto decoded = hz_exchangeRecord<Record>(c.json);
        if (c.error) {
            // The error is read from here on, so a text that decodes against expectation has to
            // stop the run instead of falling through to the EXPECT lines.
            ASSERT_FALSE(decoded) << c.name;
            EXPECT_EQ(decoded.error().domain, HZExchangeDecodingErrorDomain) << c.name;
            EXPECT_EQ(decoded.error().code, static_cast<std::int64_t>(*c.error)) << c.name << ": " << decoded.error().debugDescription();
            // Searching for an empty text succeeds at position 0, so rows without a description
            // accept any wording.
            EXPECT_NE(decoded.error().localizedDescription().find(c.description), std::string::npos)
                << c.name << ": " << decoded.error().localizedDescription();
            EXPECT_EQ(joined(decoded.error()), c.path) << c.name;
            if (*c.error == Code::typeMismatch) {
                // A mismatch names the type it expected: the byte-string type for bad Base64URL.
                auto expected = decoded.error().userInfo.find(HZExchangeExpectedTypeKey);
                ASSERT_NE(expected, decoded.error().userInfo.end()) << c.name;
                ASSERT_TRUE(expected->second.asString()) << c.name;
                const bool base64 = decoded.error().localizedDescription().find("was not a proper Base64URL") != std::string::npos;
                // Comparing two booleans tests both directions: a Base64URL failure must name the
                // byte-string type, and any other mismatch must name a different one.
                EXPECT_EQ(*expected->second.asString() == HZExchangeByteStringTypeName, base64) << c.name;
            }
            continue;
        }
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().debugDescription();
        auto written = hz_exchangeJSON(*decoded);
        ASSERT_TRUE(written) << c.name;
        EXPECT_EQ(*written, c.written) << c.name;
        // What is written reads back as the same record.
        auto again = hz_exchangeRecord<Record>(*written);
        ASSERT_TRUE(again) << c.name;
        // Compares records, not texts: a value that is written in one form but read back as
        // something else shows up here even when the written text was the expected one.
        EXPECT_EQ(*again, *decoded) << c.name;
    }
}

// The timestamp is the integer 0 on purpose. It is accepted on reading but written as 0.0, so this
// text is not the one that comes back.
const std::string smallest = R"({"accounts":[],"version":{"major":1,"minor":0},"exporterRpId":"","exporterDisplayName":"","timestamp":0})";

TEST(ExchangeJSON, TheDocumentReadsItsVersionAsAnObjectAndFailsOnAnyOther) {
    // Completes the document after the version member, so that a row spells out only its accounts
    // and version.
    const std::string tail = R"(,"exporterRpId":"","exporterDisplayName":"","timestamp":0})";
    const std::string written = R"({"accounts":[],"version":{"major":1,"minor":0},"exporterRpId":"","exporterDisplayName":"","timestamp":0.0})";
    // A missing key is reported at the object that lacks it ("version" for the absent minor),
    // while a bad value is reported at its own member ("version/major" for -1). Unknown members
    // such as patch are dropped. Both 2.0 and 1.1 are refused, so a higher minor number is not
    // treated as compatible. The row with a bad account and version 2.0 reports the account, which
    // fixes the order in which the members are read.
    check<HZExportedCredentialData>({
        {"the smallest document", smallest, written},
        {"an extra member of the version", R"({"accounts":[],"version":{"major":1,"minor":0,"patch":3})" + tail, written},
        {"the version as its raw text", R"({"accounts":[],"version":"1.0")" + tail, "", Code::typeMismatch, "", "version"},
        {"no minor", R"({"accounts":[],"version":{"major":1})" + tail, "", Code::keyNotFound, "minor", "version"},
        {"version 2.0", R"({"accounts":[],"version":{"major":2,"minor":0})" + tail, "", Code::dataCorrupted, "Unrecognized version 2.0", "version"},
        {"version 1.1", R"({"accounts":[],"version":{"major":1,"minor":1})" + tail, "", Code::dataCorrupted, "Unrecognized version 1.1", "version"},
        {"a negative major", R"({"accounts":[],"version":{"major":-1,"minor":0})" + tail, "", Code::dataCorrupted, "", "version/major"},
        {"accounts are read before the version",
         R"({"accounts":[{"id":" ","username":"","email":"","collections":[],"items":[]}],"version":{"major":2,"minor":0})" + tail, "",
         Code::typeMismatch, "account ID was not a proper Base64URL encoded string", "accounts/0"},
        {"a text timestamp", R"({"accounts":[],"version":{"major":1,"minor":0},"exporterRpId":"","exporterDisplayName":"","timestamp":"0"})",
         "", Code::typeMismatch, "", "timestamp"},
        {"no JSON at all", "{not json", "", Code::dataCorrupted, "", ""},
    });
    auto decoded = HZExportedCredentialData::decodeJSON(smallest);
    ASSERT_TRUE(decoded);
    // A count of 0 equals a default-constructed date, so the default date is the reference date
    // and not the Unix epoch.
    EXPECT_EQ(decoded->timestamp(), outside::Date{});
    EXPECT_TRUE(decoded->allItems().empty());
}

TEST(ExchangeJSON, DatesAreSecondsSinceTheStartOf2001) {
    // 1.25 has an exact binary form, so the number is written without a rounding tail and can be
    // searched for as text.
    const HZExportedCredentialData data({}, HZExportedCredentialData::FormatVersion::v1, "", "", outside::Date{1.25});
    auto json = data.encodeJSON();
    ASSERT_TRUE(json);
    EXPECT_NE(json->find(R"("timestamp":1.25)"), std::string::npos) << *json;

    // A Unix time read as such a count lands 31 years late.
    const double unix = 1700000000;
    auto read = HZExportedCredentialData::decodeJSON(
        R"({"accounts":[],"version":{"major":1,"minor":0},"exporterRpId":"","exporterDisplayName":"","timestamp":1700000000})");
    ASSERT_TRUE(read);
    // Counted from 2001, 1700000000 becomes the Unix time 1700000000 + 978307200 = 2678307200.
    // Both terms are whole numbers far below the precision limit of a double, so exact equality is
    // fine.
    EXPECT_EQ(read->timestamp().unixSeconds(), unix + outside::Date::kReferenceDateUnixSeconds);
}

TEST(ExchangeJSON, ADateThatIsNoFiniteNumberFailsTheEncodingAndMinusZeroIsWrittenAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // JSON has no notation for NaN or the infinities, so encoding has to report an error instead
    // of writing text that no reader accepts.
    for (double seconds : {nan, inf, -inf}) {
        const HZExportedCredentialData data({}, HZExportedCredentialData::FormatVersion::v1, "", "", outside::Date{seconds});
        auto json = data.encodeJSON();
        // The streamed *json is evaluated only when the assertion fails, which is exactly when
        // json holds a value.
        ASSERT_FALSE(json) << seconds << ": " << *json;
        EXPECT_EQ(json.error().code, static_cast<std::int64_t>(Code::dataCorrupted));
        EXPECT_NE(json.error().localizedDescription().find("finite"), std::string::npos) << json.error().localizedDescription();

        // The optional dates of an item have to be refused in the same way as the timestamp of the
        // document.
        HZImportableItem item;
        item.lastModified = outside::Date{seconds};
        EXPECT_FALSE(hz_exchangeJSON(item)) << seconds;
    }
    HZImportableItem zero, minusZero;
    zero.created = outside::Date{0.0};
    minusZero.created = outside::Date{-0.0};
    // 0.0 and -0.0 compare equal although their bits and their usual printed forms differ. Equal
    // records must write the same text and have the same hash, so both the writer and the hash
    // have to treat the two zeros as one.
    ASSERT_EQ(zero, minusZero);
    EXPECT_EQ(hz_exchangeJSON(minusZero).value(), hz_exchangeJSON(zero).value());
    EXPECT_EQ(HZExchangeHash<HZImportableItem>{}(minusZero), HZExchangeHash<HZImportableItem>{}(zero));
}

TEST(ExchangeJSON, AccountsCollectionsAndLinksKeepWhatTheyKnowAndDropTheRest) {
    // "AAE" is unpadded Base64URL for the two bytes 0 and 1. A null full name counts as absent and
    // is left out on writing. Two kinds of mismatch differ in their path: a member of the wrong
    // JSON type, such as the number 7 for fullName, is reported at that member, whereas text that
    // is not Base64URL is reported at the object holding it, which here is the root and so gives
    // an empty path.
    check<HZImportableAccount>({
        {"identifier bytes 0x00 0x01", R"({"id":"AAE","username":"u","email":"e","collections":[],"items":[]})",
         R"({"id":"AAE","username":"u","email":"e","collections":[],"items":[]})"},
        {"a null full name and an icon", R"({"id":"AAE","username":"u","email":"e","fullName":null,"icon":"x","collections":[],"items":[]})",
         R"({"id":"AAE","username":"u","email":"e","collections":[],"items":[]})"},
        {"a full name", R"({"id":"","username":"u","email":"e","fullName":"Ann","collections":[],"items":[]})",
         R"({"id":"","username":"u","email":"e","fullName":"Ann","collections":[],"items":[]})"},
        {"a number as full name", R"({"id":"AAE","username":"u","email":"e","fullName":7,"collections":[],"items":[]})", "",
         Code::typeMismatch, "", "fullName"},
        {"no collections", R"({"id":"AAE","username":"u","email":"e","items":[]})", "", Code::keyNotFound, "collections", ""},
        {"a space in the identifier", R"({"id":"A E","username":"u","email":"e","collections":[],"items":[]})", "", Code::typeMismatch,
         "account ID was not a proper Base64URL encoded string", ""},
    });
    // An empty list of subcollections is not written, and a missing one reads as empty, but items
    // is required. Absent dates are left out altogether, where an item writes them as null. In the
    // nested row the identifiers "AQ", "Ag" and "Aw" are the single bytes 1, 2 and 3, and
    // creationAt moves to the front because the writer keeps its own member order, not that of the
    // input.
    check<HZImportableCollection>({
        {"no subcollections and no dates", R"({"id":"AAE","title":"t","items":[],"subcollections":[]})", R"({"id":"AAE","title":"t","items":[]})"},
        {"three levels deep",
         R"({"id":"AQ","title":"1","items":[{"item":"AAE"}],"subcollections":[{"id":"Ag","title":"2","items":[],"subcollections":[{"id":"Aw","title":"3","items":[],"creationAt":5}]}]})",
         R"({"id":"AQ","title":"1","items":[{"item":"AAE"}],"subcollections":[{"id":"Ag","title":"2","items":[],"subcollections":[{"creationAt":5.0,"id":"Aw","title":"3","items":[]}]}]})"},
        {"no items", R"({"id":"AAE","title":"t"})", "", Code::keyNotFound, "items", ""},
        {"a bad identifier", R"({"id":"*","title":"t","items":[]})", "", Code::typeMismatch, "collection ID was not a proper Base64URL encoded string", ""},
    });
    // A null account reads as no account and disappears on writing. An account that is present but
    // malformed still fails, although the member is optional.
    check<HZImportableLinkedItem>({
        {"a null account", R"({"item":"AAE","account":null})", R"({"item":"AAE"})"},
        {"an account", R"({"item":"AAE","account":"AQ"})", R"({"item":"AAE","account":"AQ"})"},
        {"a bad account", R"({"item":"AAE","account":"*"})", "", Code::typeMismatch, "account was not a proper Base64URL encoded string", ""},
        {"a bad item", R"({"item":"*"})", "", Code::typeMismatch, "item was not a proper Base64URL encoded string", ""},
    });
}

TEST(ExchangeJSON, ItemsWriteTheirDatesAsNullAndLeaveOutWhatIsEmpty) {
    // Absent dates are written as null, while a false favourite and empty tags or extensions are
    // left out. Tags keep both their order and their duplicates. A missing title gives keyNotFound
    // at the item, a null title gives valueNotFound at the title itself. Extensions may be missing
    // but not null. The last row has a good credential before the bad one, so the index 1 in its
    // path shows which element failed.
    check<HZImportableItem>({
        {"the smallest item", R"({"id":"AAE","title":"","credentials":[]})",
         R"({"id":"AAE","creationAt":null,"modifiedAt":null,"title":"","credentials":[]})"},
        {"favourite false, tags empty, extensions empty",
         R"({"id":"AAE","title":"","credentials":[],"favorite":false,"tags":[],"extensions":[]})",
         R"({"id":"AAE","creationAt":null,"modifiedAt":null,"title":"","credentials":[]})"},
        {"favourite, tags in order, dates, a subtitle",
         R"({"id":"AAE","creationAt":1,"modifiedAt":2.5,"title":"t","subtitle":"s","credentials":[],"favorite":true,"tags":["b","a","b"]})",
         R"({"id":"AAE","creationAt":1.0,"modifiedAt":2.5,"title":"t","subtitle":"s","favorite":true,"credentials":[],"tags":["b","a","b"]})"},
        {"no credentials", R"({"id":"AAE","title":""})", "", Code::keyNotFound, "credentials", ""},
        {"no title", R"({"id":"AAE","credentials":[]})", "", Code::keyNotFound, "title", ""},
        {"a null title", R"({"id":"AAE","title":null,"credentials":[]})", "", Code::valueNotFound, "", "title"},
        {"a text favourite", R"({"id":"AAE","title":"","credentials":[],"favorite":"yes"})", "", Code::typeMismatch, "", "favorite"},
        {"a bad identifier", R"({"id":"$","title":"","credentials":[]})", "", Code::typeMismatch, "id was not a proper Base64URL encoded string", ""},
        {"a null list of extensions", R"({"id":"AAE","title":"","credentials":[],"extensions":null})", "", Code::valueNotFound, "", "extensions"},
        {"an unknown credential tag", R"({"id":"AAE","title":"","credentials":[{"type":"note","content":{"fieldType":"string","value":""}},{"type":"password"}]})",
         "", Code::dataCorrupted, "password", "credentials/1/type"},
    });
}

TEST(ExchangeJSON, AScopeTakesABareHostUnderHttpsAndFailsOnWhatIsNoURL) {
    check<HZImportableCredentialScope>({
        {"an empty scope", "{}", R"({"urls":[],"androidApps":[]})"},
        {"a bare host and a URL with its own scheme", R"({"urls":["shop.example","android://app.example/x"]})",
         R"({"urls":["https://shop.example/","android://app.example/x"],"androidApps":[]})"},
        {"an app with a certificate", R"({"androidApps":[{"bundleId":"b","certificate":{"fingerprint":"AAE","hashAlg":"sha256"}}]})",
         R"({"urls":[],"androidApps":[{"bundleId":"b","certificate":{"fingerprint":"AAE","hashAlg":"sha256"}}]})"},
        {"an app alone", R"({"androidApps":[{"bundleId":"b","other":1}]})", R"({"urls":[],"androidApps":[{"bundleId":"b"}]})"},
        {"no URL even under https", R"({"urls":["a b"]})", "", Code::dataCorrupted, "Invalid URL: a b", ""},
        {"an app without bundle", R"({"androidApps":[{"name":"n"}]})", "", Code::keyNotFound, "bundleId", "androidApps/0"},
        {"a fingerprint without algorithm", R"({"androidApps":[{"bundleId":"b","certificate":{"fingerprint":"AAE"}}]})", "",
         Code::keyNotFound, "hashAlg", "androidApps/0/certificate"},
        {"a bad fingerprint", R"({"androidApps":[{"bundleId":"b","certificate":{"fingerprint":"!","hashAlg":"x"}}]})", "",
         Code::typeMismatch, "fingerprint was not a proper Base64URL encoded string", "androidApps/0/certificate"},
    });
}

TEST(ExchangeJSON, EditableFieldsCarryTheirValueAsTextWhateverTheType) {
    // The value is never checked against the field type, so "maybe" passes for a boolean and comes
    // back unchanged. The field type itself has to match exactly, including case. The identifier
    // "+" belongs to the ordinary Base64 alphabet but not to Base64URL, which uses "-" and "_" for
    // the last two values.
    check<HZImportableEditableField>({
        {"only type and value", R"({"fieldType":"concealed-string","value":""})", R"({"fieldType":"concealed-string","value":""})"},
        {"a boolean that is no boolean", R"({"id":"AQ","fieldType":"boolean","value":"maybe","label":"l"})",
         R"({"id":"AQ","fieldType":"boolean","value":"maybe","label":"l"})"},
        {"a type in capitals", R"({"fieldType":"CONCEALED-STRING","value":""})", "", Code::dataCorrupted, "", "fieldType"},
        {"a bad identifier", R"({"id":"+","fieldType":"string","value":""})", "", Code::typeMismatch, "id was not a proper Base64URL encoded string", ""},
    });
}

// The tag in "type" selects the kind and is matched with regard to case. What a misspelt member
// does depends on whether the kind requires it: "userName" is dropped and leaves a bare
// basic-auth, while "Password" makes a generated password fail because "password" is then missing.
TEST(ExchangeJSON, EachCredentialKindWritesItsMembersBesideItsTag) {
    // One field text shared by the rows below. It is already in the written form, so it can stand
    // on both the input and the expected side.
    const std::string f = R"({"fieldType":"string","value":"v"})";
    // A generated password is plain text and refuses a field object. For optional members null
    // counts as absent (username of an API key, id of custom fields), but the content of a note is
    // required and null there gives valueNotFound. The identifier "-_8" stands for the bytes 0xFB
    // 0xFF and uses both characters that Base64URL has of its own; "a=b" fails because padding
    // cannot stand in the middle.
    check<HZImportableCredential>({
        {"basic-auth alone", R"({"type":"basic-auth","userName":)" + f + "}", R"({"type":"basic-auth"})"},
        {"basic-auth", R"({"type":"basic-auth","username":)" + f + R"(,"password":)" + f + "}",
         R"({"type":"basic-auth","username":)" + f + R"(,"password":)" + f + "}"},
        {"a generated password", R"({"type":"generated-password","password":""})", R"({"type":"generated-password","password":""})"},
        {"a generated password without one", R"({"type":"generated-password","Password":"x"})", "", Code::keyNotFound, "password", ""},
        {"a generated password as a field", R"({"type":"generated-password","password":)" + f + "}", "", Code::typeMismatch, "", "password"},
        {"a note with extra members", R"({"type":"note","content":)" + f + R"(,"extra":1})", R"({"type":"note","content":)" + f + "}"},
        {"a null note", R"({"type":"note","content":null})", "", Code::valueNotFound, "", "content"},
        {"an item reference", R"({"type":"item-reference","reference":{"item":"AAE"}})", R"({"type":"item-reference","reference":{"item":"AAE"}})"},
        {"custom fields", R"({"type":"custom-fields","id":"-_8","fields":[]})", R"({"type":"custom-fields","id":"-_8","fields":[]})"},
        {"custom fields with a null identifier", R"({"type":"custom-fields","id":null,"label":"l","fields":[)" + f + "]}",
         R"({"type":"custom-fields","label":"l","fields":[)" + f + "]}"},
        {"custom fields without fields", R"({"type":"custom-fields"})", "", Code::keyNotFound, "fields", ""},
        {"custom fields with a bad identifier", R"({"type":"custom-fields","id":"a=b","fields":[]})", "", Code::typeMismatch,
         "id was not a proper Base64URL encoded string", ""},
        {"an API key with a null user", R"({"type":"api-key","username":null,"url":)" + f + "}", R"({"type":"api-key","url":)" + f + "}"},
        {"a card alone", R"({"type":"credit-card"})", R"({"type":"credit-card"})"},
        {"an address under tel", R"({"type":"address","telephone":)" + f + R"(,"tel":)" + f + "}", R"({"type":"address","tel":)" + f + "}"},
        {"an identity document with a text sex", R"({"type":"identity-document","sex":"f"})", "", Code::typeMismatch, "", "sex"},
        {"a driver's licence", R"({"type":"drivers-license","expiryDate":{"fieldType":"date","value":"2030-01-01"}})",
         R"({"type":"drivers-license","expiryDate":{"fieldType":"date","value":"2030-01-01"}})"},
        {"a passport number alone", R"({"type":"passport","passportNumber":)" + f + "}", R"({"type":"passport","passportNumber":)" + f + "}"},
        {"a person name drops misspelt parts", R"({"type":"person-name","Given":)" + f + R"(,"givenName":)" + f + R"(,"surname":)" + f + "}",
         R"({"type":"person-name","surname":)" + f + "}"},
        {"a Wi-Fi network", R"({"type":"wifi","hidden":)" + f + "}", R"({"type":"wifi","hidden":)" + f + "}"},
        {"a tag in capitals", R"({"type":"TOTP"})", "", Code::dataCorrupted, "", "type"},
        {"no tag", R"({"content":1})", "", Code::keyNotFound, "type", ""},
        {"not an object", "[]", "", Code::typeMismatch, "", ""},
    });
}

TEST(ExchangeJSON, PasskeysCarryTheirBytesUnpaddedAndTheirExtensionsOnlyWhenGiven) {
    // Left without its closing brace so that a row can append fido2Extensions or close the object
    // at once.
    const std::string base = R"({"type":"passkey","credentialId":"AAE","rpId":"rp.example","username":"u","userDisplayName":"U","userHandle":"-_8","key":"AQID")";
    // Absent and null extensions both read as none, but an empty object is kept and written as {},
    // so the two states must stay distinct in the record. Padding is accepted on reading and
    // dropped on writing: "AQ==" returns as "AQ". The last three rows fix the order of the byte
    // checks: with three bad values the credential identifier is reported, with that one good the
    // user handle, and with both good the key.
    check<HZImportableCredential>({
        {"no extensions", base + "}", base + "}"},
        {"null extensions", base + R"(,"fido2Extensions":null})", base + "}"},
        {"empty extensions", base + R"(,"fido2Extensions":{}})", base + R"(,"fido2Extensions":{}})"},
        {"both extensions, padding dropped",
         base + R"(,"fido2Extensions":{"hmacCredentials":{"algorithm":"hmac-sha256","credWithUV":"AQ==","credWithoutUV":"Ag"},"largeBlob":{"uncompressedSize":0,"data":"AAE="}}})",
         base + R"(,"fido2Extensions":{"hmacCredentials":{"algorithm":"hmac-sha256","credWithUV":"AQ","credWithoutUV":"Ag"},"largeBlob":{"uncompressedSize":0,"data":"AAE"}}})"},
        {"another HMAC algorithm", base + R"(,"fido2Extensions":{"hmacCredentials":{"algorithm":"HMAC-SHA256","credWithUV":"AQ","credWithoutUV":"Ag"}}})", "",
         Code::dataCorrupted, "", "fido2Extensions/hmacCredentials/algorithm"},
        {"no secret without verification", base + R"(,"fido2Extensions":{"hmacCredentials":{"algorithm":"hmac-sha256","credWithUV":"AQ"}}})", "",
         Code::keyNotFound, "credWithoutUV", "fido2Extensions/hmacCredentials"},
        {"a bad blob", base + R"(,"fido2Extensions":{"largeBlob":{"uncompressedSize":1,"data":"#"}}})", "", Code::typeMismatch,
         "data was not a proper Base64URL encoded string", "fido2Extensions/largeBlob"},
        {"the credential identifier is checked first",
         R"({"type":"passkey","credentialId":"#","rpId":"r","username":"u","userDisplayName":"U","userHandle":"#","key":"#"})", "",
         Code::typeMismatch, "credentialID was not a proper Base64URL encoded string", ""},
        {"a bad user handle", R"({"type":"passkey","credentialId":"AA","rpId":"r","username":"u","userDisplayName":"U","userHandle":"#","key":"#"})",
         "", Code::typeMismatch, "userHandle was not a proper Base64URL encoded string", ""},
        {"a bad key", R"({"type":"passkey","credentialId":"AA","rpId":"r","username":"u","userDisplayName":"U","userHandle":"AA","key":"#"})", "",
         Code::typeMismatch, "key was not a proper Base64URL encoded string", ""},
    });
}

TEST(ExchangeJSON, CodesKeepTheirSecretInBase32AndSSHKeysArePadded) {
    // Malformed secrets are handled differently by kind: a TOTP secret that is no Base32 becomes
    // empty and the record still decodes, while a bad SSH key fails. The SSH key is also the one
    // byte value here written with padding, so one byte gives "AQ==", whereas the three bytes of
    // "AQID" need none. Zero is accepted for period and digits. The number 70000 is too large for
    // digits and counts as corrupt data, not as a type mismatch.
    check<HZImportableCredential>({
        {"a code", R"({"type":"totp","secret":"JBSWY3DPEHPK3PXP","period":30,"digits":6,"algorithm":"sha1"})",
         R"({"type":"totp","secret":"JBSWY3DPEHPK3PXP","period":30,"digits":6,"algorithm":"sha1"})"},
        {"a secret that is no Base32 is empty", R"({"type":"totp","secret":"!!","period":0,"digits":0,"username":"u","algorithm":"sha512","issuer":"i"})",
         R"({"type":"totp","secret":"","period":0,"digits":0,"username":"u","algorithm":"sha512","issuer":"i"})"},
        {"no period", R"({"type":"totp","secret":"","digits":6,"algorithm":"sha1"})", "", Code::keyNotFound, "period", ""},
        {"too many digits", R"({"type":"totp","secret":"","period":30,"digits":70000,"algorithm":"sha1"})", "", Code::dataCorrupted, "", "digits"},
        {"an algorithm in capitals", R"({"type":"totp","secret":"","period":30,"digits":6,"algorithm":"SHA1"})", "", Code::dataCorrupted, "", "algorithm"},
        {"an SSH key of one byte", R"({"type":"ssh-key","keyType":"ed25519","privateKey":"AQ"})", R"({"type":"ssh-key","keyType":"ed25519","privateKey":"AQ=="})"},
        {"an SSH key with everything",
         R"({"type":"ssh-key","keyType":"k","privateKey":"AQID","keyComment":"c","creationDate":{"fieldType":"date","value":"d"},"keyGenerationSource":{"fieldType":"string","value":"s"}})",
         R"({"type":"ssh-key","keyType":"k","privateKey":"AQID","keyComment":"c","creationDate":{"fieldType":"date","value":"d"},"keyGenerationSource":{"fieldType":"string","value":"s"}})"},
        {"a bad SSH key", R"({"type":"ssh-key","keyType":"k","privateKey":"@"})", "", Code::typeMismatch, "privateKey was not a proper Base64URL encoded string", ""},
    });
}

TEST(ExchangeJSON, AnItemSkipsExtensionsItDoesNotKnowButFailsOnBadOnes) {
    // Ends just before the list, so each row supplies the array and the closing brace.
    const std::string item = R"({"id":"AAE","title":"","credentials":[],"extensions":)";
    // Left open because the extensions member follows only when at least one extension was kept.
    const std::string written = R"({"id":"AAE","creationAt":null,"modifiedAt":null,"title":"","credentials":[])";
    // The name is read before anything else, so a name that is no text fails even though unknown
    // names are skipped. "Shared" with a capital is unknown and is skipped with all its content
    // unread. Once the name is known the content is strict: one unknown permission fails the item,
    // with the path leading to that very element. Permissions keep order and duplicates, and
    // "AAE=" loses its padding. When all extensions were skipped, the member is not written at
    // all.
    check<HZImportableItem>({
        {"a shared extension and an unknown one",
         item + R"([{"name":"shared","accessors":[]},{"name":"passkey","x":1},{"name":"Shared"}]})",
         written + R"(,"extensions":[{"name":"shared","accessors":[]}]})"},
        {"accessors as given",
         item + R"([{"name":"shared","accessors":[{"type":"group","accountId":"AAE=","name":"Ann","permissions":["share","read","read"],"note":1}]}]})",
         written + R"(,"extensions":[{"name":"shared","accessors":[{"type":"group","accountId":"AAE","name":"Ann","permissions":["share","read","read"]}]}]})"},
        {"only unknown extensions", item + R"([{"name":"other"}]})", written + "}"},
        {"a number as name", item + R"([{"name":7}]})", "", Code::typeMismatch, "", "extensions/0/name"},
        {"an element that is no object", item + R"([1]})", "", Code::typeMismatch, "", "extensions/0"},
        {"an unknown permission", item + R"([{"name":"shared","accessors":[{"type":"user","accountId":"AAE","name":"","permissions":["read","owner"]}]}]})",
         "", Code::dataCorrupted, "owner", "extensions/0/accessors/0/permissions/1"},
        {"a type in capitals", item + R"([{"name":"shared","accessors":[{"type":"Group","accountId":"AAE","name":"","permissions":[]}]}]})", "",
         Code::dataCorrupted, "", "extensions/0/accessors/0/type"},
        {"a bad account", item + R"([{"name":"shared","accessors":[{"type":"user","accountId":"A E","name":"","permissions":[]}]}]})", "",
         Code::typeMismatch, "accountId was not a proper Base64URL encoded string", "extensions/0/accessors/0"},
        {"a shared extension without accessors", item + R"([{"name":"shared"}]})", "", Code::keyNotFound, "accessors", "extensions/0"},
    });
}

TEST(ExchangeJSON, ASkippedExtensionIsLoggedWithItsNameKeptPrivate) {
    std::vector<std::pair<outside::log::Level, std::string>> logged;
    // The sink refers to the local vector, so it must be removed before this test ends; otherwise
    // a later log call would write into a destroyed object.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        // Records of other categories are ignored, so unrelated logging cannot upset the count
        // below.
        if (r.category == "authorization") logged.emplace_back(r.level, r.message);
    });
    auto item = hz_exchangeRecord<HZImportableItem>(R"({"id":"AAE","title":"","credentials":[],"extensions":[{"name":"passkey-notes"}]})");
    // Done before the first assertion, since a failing ASSERT returns from the test and would
    // leave the sink in place.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->extensions.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, outside::log::Level::Default);
    // The name comes from another app's document, so the message shows a placeholder where
    // "passkey-notes" would stand.
    EXPECT_EQ(logged[0].second, "Skipping unsupported extension <private>");
}

TEST(ExchangeJSON, OneBadCredentialFailsTheWholeDocument) {
    // The first item is valid and only the second carries an unknown tag. The result is still an
    // error with no partial data, so a caller cannot mistake an incomplete import for a full one.
    const std::string document =
        R"({"accounts":[{"id":"AQ","username":"","email":"","collections":[],"items":[)"
        R"({"id":"AQ","title":"a","credentials":[{"type":"basic-auth"}]},)"
        R"({"id":"Ag","title":"b","credentials":[{"type":"password"}]}]}],)"
        R"("version":{"major":1,"minor":0},"exporterRpId":"","exporterDisplayName":"","timestamp":0})";
    auto decoded = HZExportedCredentialData::decodeJSON(document);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code, static_cast<std::int64_t>(Code::dataCorrupted));
    // Each nested decoder adds its own step to the path: account 0, item 1, credential 0, then the
    // member that failed.
    EXPECT_EQ(joined(decoded.error()), "accounts/0/items/1/credentials/0/type");
}

// The export's version, names and time are fixed when it is made; only its accounts change.
static_assert(std::is_same_v<decltype(std::declval<HZExportedCredentialData&>().formatVersion()), const HZExportedCredentialData::FormatVersion&>);
// declval yields a non-const object, so getting a const reference even from it proves that the
// getter gives no way to change the value. These checks fail at compile time, not when the tests
// run.
static_assert(std::is_same_v<decltype(std::declval<HZExportedCredentialData&>().exporterRelyingPartyIdentifier()), const std::string&>);
static_assert(std::is_same_v<decltype(std::declval<HZExportedCredentialData&>().exporterDisplayName()), const std::string&>);
static_assert(std::is_same_v<decltype(std::declval<HZExportedCredentialData&>().timestamp()), const outside::Date&>);
// The doubled parentheses matter: they make decltype treat the member as an expression and yield a
// reference. With single ones it would yield the bare declared type, and the check would be about
// assigning to a temporary.
static_assert(std::is_assignable_v<decltype((std::declval<HZExportedCredentialData&>().accounts)), std::vector<HZImportableAccount>>);

TEST(ExchangeJSON, AllItemsGathersTheAccountsItemsInOrderAndEqualRecordsHashAlike) {
    // Items made here differ only in their title, which is enough to tell them apart in the
    // comparison below.
    auto named = [](std::string title) {
        HZImportableItem item;
        item.title = std::move(title);
        return item;
    };
    HZExportedCredentialData data;
    data.accounts = {HZImportableAccount{}, HZImportableAccount{}};
    data.accounts[0].items = {named("a"), named("b")};
    data.accounts[1].items = {named("c")};
    // This collection links to an item by identifier but holds no item itself, so it must add
    // nothing to allItems().
    data.accounts[1].collections = {HZImportableCollection{{}, {}, {}, "only linked", {}, {{{1}, {}}}, {}}};
    EXPECT_EQ(data.allItems(), (std::vector<HZImportableItem>{named("a"), named("b"), named("c")}));

    HZExportedCredentialData swapped = data;
    // The same accounts in another order make a different export: equality follows the order of
    // the list.
    std::swap(swapped.accounts[0], swapped.accounts[1]);
    EXPECT_NE(swapped, data);
    // Everything but the display name is taken over from data, so the inequality can only come
    // from that one field.
    const HZExportedCredentialData renamed(data.accounts, data.formatVersion(), data.exporterRelyingPartyIdentifier(), "other", data.timestamp());
    EXPECT_NE(renamed, data);

    const HZImportableCredential note{HZImportableCredential::Note{{std::nullopt, HZImportableEditableField::FieldType::string, "x", std::nullopt}}};
    const HZImportableCredential generated{HZImportableCredential::GeneratedPassword{"x"}};
    // Both hold the text "x" but are of different kinds, so equality has to look at the kind as
    // well as the content.
    EXPECT_NE(note, generated);
    // note is inserted twice and collapses to one entry, which needs its hash and its equality to
    // agree. Two entries remain.
    std::unordered_set<HZImportableCredential, HZExchangeHash<HZImportableCredential>> set{note, generated, note};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(HZExchangeHash<HZExportedCredentialData>{}(data), HZExchangeHash<HZExportedCredentialData>{}(HZExportedCredentialData(data)));
}

TEST(ExchangeJSON, ThePartsOfPasskeysScopesAndExtensionsCodeOnTheirOwn) {
    // Both texts are in written form, without padding, and are reused inside the larger object
    // below.
    const std::string hmac = R"({"algorithm":"hmac-sha256","credWithUV":"AQ","credWithoutUV":"Ag"})";
    const std::string blob = R"({"uncompressedSize":2,"data":"AAE"})";
    // Decoded on its own, the record is the root, so the path starts at its own members: the bad
    // blob is at "largeBlob" here, and at "fido2Extensions/largeBlob" when read as part of a
    // passkey. A null blob counts as absent, which leaves an empty object.
    check<HZImportableFIDO2Extensions>({
        {"both", R"({"hmacCredentials":)" + hmac + R"(,"largeBlob":)" + blob + "}", R"({"hmacCredentials":)" + hmac + R"(,"largeBlob":)" + blob + "}"},
        {"a null blob", R"({"largeBlob":null})", "{}"},
        {"a bad blob", R"({"largeBlob":{"uncompressedSize":1,"data":"#"}})", "", Code::typeMismatch, "data was not", "largeBlob"},
    });
    // The padded input returns as the unpadded text of hmac, the same change that happens inside a
    // passkey.
    check<HZImportableFIDO2HMACCredential>({
        {"padded secrets", R"({"algorithm":"hmac-sha256","credWithUV":"AQ==","credWithoutUV":"Ag=="})", hmac},
        {"no algorithm", R"({"credWithUV":"AQ","credWithoutUV":"Ag"})", "", Code::keyNotFound, "algorithm", ""},
    });
    // The size is taken from a JSON number only; the text "2" is not converted.
    check<HZImportableFIDO2LargeBlob>({
        {"a blob", blob, blob},
        {"a text size", R"({"uncompressedSize":"2","data":"AAE"})", "", Code::typeMismatch, "", "uncompressedSize"},
    });
    check<HZImportableCredentialScope::AndroidAppID>({
        {"an app with its certificate", R"({"bundleId":"b.example","certificate":{"fingerprint":"AQ","hashAlg":"sha256"},"name":"B"})",
         R"({"bundleId":"b.example","certificate":{"fingerprint":"AQ","hashAlg":"sha256"},"name":"B"})"},
        {"no bundle", R"({"name":"B"})", "", Code::keyNotFound, "bundleId", ""},
    });
    // "AQI=" holds the bytes 1 and 2 and returns without its padding.
    check<HZImportableCredentialScope::AndroidAppCertificationFingerprint>({
        {"a fingerprint", R"({"fingerprint":"AQI=","hashAlg":"sha512"})", R"({"fingerprint":"AQI","hashAlg":"sha512"})"},
        {"a bad fingerprint", R"({"fingerprint":"#","hashAlg":"sha512"})", "", Code::typeMismatch, "fingerprint was not", ""},
    });
    const std::string accessor = R"({"type":"user","accountId":"AAE","name":"Ann","permissions":["read"]})";
    // The name belongs to the enclosing extension, which uses it to choose the kind. Read on its
    // own, the shared part ignores "other" and writes only its accessors.
    check<HZImportableExtension::Shared>({
        {"a name beside the accessors is not read", R"({"name":"other","accessors":[)" + accessor + "]}", R"({"accessors":[)" + accessor + "]}"},
        {"no accessors", R"({"name":"shared"})", "", Code::keyNotFound, "accessors", ""},
    });
    check<HZImportableExtension::Shared::SharingAccessor>({
        {"an accessor", accessor, accessor},
        {"a bad account", R"({"type":"user","accountId":"A E","name":"","permissions":[]})", "", Code::typeMismatch, "accountId was not", ""},
    });
}

TEST(ExchangeJSON, CredentialKindsAndTheFormatVersionHashLikeEqualValues) {
    using Kind = HZImportableCredential::GeneratedPassword;
    // Of the three values two are equal, so the set keeps two. This needs the hash to work for a
    // single credential kind, not only for the credential that wraps it.
    std::unordered_set<Kind, HZExchangeHash<Kind>> passwords{Kind{"a"}, Kind{"b"}, Kind{"a"}};
    EXPECT_EQ(passwords.size(), 2u);
    HZImportableCredential::Passkey passkey;
    passkey.key = {1, 2, 3};
    HZImportableCredential::Passkey same = passkey;
    EXPECT_EQ(HZExchangeHash<HZImportableCredential::Passkey>{}(same), HZExchangeHash<HZImportableCredential::Passkey>{}(passkey));
    // A passkey hashes the same by itself and wrapped in a credential. A change that mixes the
    // kind into the hash of the wrapper alone would break this.
    EXPECT_EQ(HZExchangeHash<HZImportableCredential::Passkey>{}(passkey), HZExchangeHash<HZImportableCredential>{}(HZImportableCredential{passkey}));
    // A default-constructed version equals v1, so the two entries collapse to one.
    std::unordered_set<HZExportedCredentialDataFormatVersion, HZExchangeHash<HZExportedCredentialDataFormatVersion>> versions{
        HZExportedCredentialDataFormatVersion::v1, HZExportedCredentialDataFormatVersion()};
    EXPECT_EQ(versions.size(), 1u);
}

TEST(ExchangeJSON, AnItemIsMadeWithOrWithoutItsDatesAndHashesLikeAnEqualOne) {
    const HZImportableCredential login{HZImportableCredential::BasicAuthentication{}};
    const outside::Date made{10}, changed{20};
    // This constructor takes both dates but no extensions, which then start out empty.
    const HZImportableItem dated({1}, made, changed, "t", "s", true, std::nullopt, {login}, {"b", "a"});
    EXPECT_EQ(dated.created, std::optional(made));
    EXPECT_EQ(dated.lastModified, std::optional(changed));
    EXPECT_EQ(dated.credentials, std::vector<HZImportableCredential>{login});
    EXPECT_EQ(dated.tags, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(dated.extensions.empty());
    // The same arguments without the two dates pick another overload, which leaves both dates
    // unset.
    const HZImportableItem undated({1}, "t", "s", true, std::nullopt, {login}, {"b", "a"});
    // Passes only when both dates are absent, since either one being set makes the inner condition
    // true.
    EXPECT_FALSE(undated.created || undated.lastModified);
    // Spells out every field, with empty dates and extensions, to show that the shorter
    // constructor fills in exactly these defaults.
    const HZImportableItem memberwise({1}, std::nullopt, std::nullopt, "t", "s", true, std::nullopt, {login}, {"b", "a"}, {});
    EXPECT_EQ(memberwise, undated);

    // A site read without a scheme is the same URL as the one read with https.
    auto bare = hz_exchangeRecord<HZImportableCredentialScope>(R"({"urls":["example.com"]})");
    auto full = hz_exchangeRecord<HZImportableCredentialScope>(R"({"urls":["https://example.com"]})");
    ASSERT_TRUE(bare && full);
    HZImportableItem one = undated, other = undated;
    // The two items differ only in the text their scope was read from, so equality and hash depend
    // on the URL as it stands after https was added.
    one.scope = *bare;
    other.scope = *full;
    ASSERT_EQ(one, other);
    const HZExchangeHash<HZImportableItem> hash;
    EXPECT_EQ(hash(one), hash(other));
    HZImportableItem reordered = one;
    // Turns the tags from b, a into a, b. Order is part of equality, so this is a different item.
    std::swap(reordered.tags[0], reordered.tags[1]);
    EXPECT_NE(reordered, one);
    std::unordered_set<HZImportableItem, HZExchangeHash<HZImportableItem>> items{one, other, reordered};
    // one and other share an entry and reordered has its own, which makes two from three
    // insertions.
    EXPECT_EQ(items.size(), 2u);
}

TEST(ExchangeJSON, CollectionsNestDeeplyUpToTheReadersDepthLimit) {
    // Each level of collections takes two levels of JSON: the object and its subcollections array.
    auto nested = [](int levels) {
        std::string json;
        // Each round opens one collection and its subcollections array, and the second loop closes
        // them again from the inside out. nested(50) therefore puts 50 collections around the
        // innermost one, 51 objects and 50 arrays deep.
        for (int i = 0; i < levels; ++i) json += R"({"id":"AQ","title":"t","items":[],"subcollections":[)";
        // The innermost collection has no subcollections member, because the writer leaves an
        // empty list out. That is what lets the same text serve as the expected output below.
        json += R"({"id":"AQ","title":"t","items":[]})";
        for (int i = 0; i < levels; ++i) json += "]}";
        return json;
    };
    auto deep = hz_exchangeRecord<HZImportableCollection>(nested(50));
    // The streamed error is evaluated only when decoding failed, so it is not touched on success.
    ASSERT_TRUE(deep) << deep.error().debugDescription();
    EXPECT_EQ(hz_exchangeJSON(*deep).value(), nested(50));
    // Nesting from another app stays bounded: past the limit the document is refused whole.
    auto tooDeep = hz_exchangeRecord<HZImportableCollection>(nested(5000));
    // 5000 rounds make more than 10000 levels of JSON. The reader has to return an error here;
    // recursion without a bound could exhaust the stack instead.
    ASSERT_FALSE(tooDeep);
    EXPECT_EQ(tooDeep.error().code, static_cast<std::int64_t>(Code::dataCorrupted));
}

TEST(ExchangeJSON, TheRecordsOfAnExportHashEveryField) {
    // Texts that cannot be written as JSON still tell records apart.
    const HZImportableAccount account{{1}, "\xff", "e", std::nullopt, {}, {}};
    // Its optional fields start out unset, so that a change below can set one of them and be
    // noticed.
    const HZImportableCollection collection{{1}, std::nullopt, std::nullopt, "t", std::nullopt, {}, {}};
    const HZImportableLinkedItem link{{1}, std::nullopt};
    // One edit of an account, with the name that is streamed when the edit goes unnoticed.
    struct Change {
        const char* name;
        std::function<void(HZImportableAccount&)> change;
    };
    // Several rows set an optional to an empty or default value: a full name of "", a subtitle of
    // "", a creation date at the reference date, a link with empty account bytes. Each has to
    // differ from the unset state, so equality and hash must both take in whether a value is
    // present. Rows that edit inside a collection first put that collection into the account, as
    // the base account has none.
    const std::vector<Change> changes{
        {"another identifier", [](auto& a) { a.id = {2}; }},
        {"another unwritable user name", [](auto& a) { a.userName = "\xfe"; }},
        {"a full name", [](auto& a) { a.fullName = ""; }},
        {"a collection", [&](auto& a) { a.collections = {collection}; }},
        {"an untitled collection", [&](auto& a) { a.collections = {collection}, a.collections[0].title.clear(); }},
        {"a collection with a subtitle", [&](auto& a) { a.collections = {collection}, a.collections[0].subtitle = ""; }},
        {"a collection made at the reference date", [&](auto& a) { a.collections = {collection}, a.collections[0].created = outside::Date{}; }},
        {"a link in a collection", [&](auto& a) { a.collections = {collection}, a.collections[0].items = {link}; }},
        {"a link naming its account", [&](auto& a) { a.collections = {collection}, a.collections[0].items = {{{1}, outside::Data{}}}; }},
        {"a subcollection", [&](auto& a) { a.collections = {collection}, a.collections[0].subcollections = {collection}; }},
        {"an item", [](auto& a) { a.items = {HZImportableItem{}}; }},
    };
    const HZExchangeHash<HZImportableAccount> hash;
    for (const Change& c : changes) {
        // Each edit starts from a fresh copy; otherwise the edits would pile up and a field
        // missing from the hash could hide behind an earlier one.
        HZImportableAccount changed = account;
        c.change(changed);
        EXPECT_NE(changed, account) << c.name;
        // Unequal values may share a hash in general, so this is stricter than what a hash
        // container needs. It holds for these fixed inputs and reveals a field that the hash
        // leaves out.
        EXPECT_NE(hash(changed), hash(account)) << c.name;
    }
    // Equal records hash alike, a date of -0 as one of 0 included.
    HZImportableAccount minusZero = account, zero = account;
    minusZero.collections = {collection}, zero.collections = {collection};
    // The date sits in a collection inside the account, so the two zeros have to be treated alike
    // at that depth too, not only in an item.
    minusZero.collections[0].lastModified = outside::Date{-0.0};
    zero.collections[0].lastModified = outside::Date{0.0};
    EXPECT_EQ(hash(minusZero), hash(zero));
    const HZExportedCredentialData data({account}, HZExportedCredentialDataFormatVersion::v1, "rp", "\xff", outside::Date{});
    // Only the display name differs, again by a byte that cannot be written as JSON, so the
    // document's own hash is held to the same rule as that of an account.
    const HZExportedCredentialData other({account}, HZExportedCredentialDataFormatVersion::v1, "rp", "\xfe", outside::Date{});
    EXPECT_NE(HZExchangeHash<HZExportedCredentialData>{}(data), HZExchangeHash<HZExportedCredentialData>{}(other));
}

TEST(ExchangeJSON, TheFormatVersionKnowsOnlyItsRawText) {
    EXPECT_EQ(HZExportedCredentialDataFormatVersion::fromRawValue("1.0"), HZExportedCredentialDataFormatVersion::v1);
    // The raw text is matched whole and not read as a number: "1" is refused, and so is "1.0"
    // followed by a space.
    EXPECT_FALSE(HZExportedCredentialDataFormatVersion::fromRawValue("1"));
    EXPECT_FALSE(HZExportedCredentialDataFormatVersion::fromRawValue("1.0 "));
    // Adding a version changes this count, and the rows above that refuse 1.1 and 2.0 may then
    // need another look.
    EXPECT_EQ(HZExportedCredentialDataFormatVersion::allCases().size(), 1u);
    // The default is a real version and not an empty state, so a version object always has a raw
    // text to give.
    EXPECT_EQ(HZExportedCredentialDataFormatVersion().rawValue(), "1.0");
}

}  // namespace
