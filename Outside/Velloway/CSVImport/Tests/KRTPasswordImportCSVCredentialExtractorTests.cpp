/*
 * Checks the path from the bytes of a passwords file to credentials, and from a credential to its
 * archive and back. Most tests build the file as text, lend its bytes to the extractor or to
 * CSVParser, and compare whole Fields values or counts. Tables of cases cover header layouts,
 * malformed files and parser limits, each loop naming or printing the case that fails. The parser
 * is also tested alone, since the extractor reports a parser failure only as the underlying error
 * of its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"

namespace {

using Fields = KRTPasswordImportedCredential::Fields;
using outside::velloway::CSVParser;

// The span views the string's own buffer, so the string must outlive every use of the span. It
// runs to size(), not to the first NUL, which lets the cases below carry NUL bytes.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// gtest's ASSERT macros need a function returning void, so failures here are recorded with EXPECT
// and the result is an empty list. Callers must therefore assert the size before they index into
// it.
std::vector<Fields> extract(const std::string& text) {
    auto extractor = KRTPasswordImportCSVCredentialExtractor::initWithData(bytesOf(text));
    EXPECT_TRUE(extractor);
    if (!extractor) return {};
    auto credentials = extractor->extractCredentialsWithError();
    EXPECT_TRUE(credentials.ok());
    std::vector<Fields> out;
    if (credentials.ok()) {
        for (const auto& c : *credentials) out.push_back(c->fields());
    }
    return out;
}

// The header lines that exporters write, with one login row each.
TEST(KRTPasswordImportCSVCredentialExtractor, ReadsTheExportersHeaderLayouts) {
    // The comparison of Fields is defaulted and so covers the line number too. It is left at 0
    // here, which means that a match also requires the extracted record to carry 0. In the files
    // the password is written with doubled quotes: "s3cret, ""quoted""" reads as s3cret, "quoted",
    // with its comma kept.
    const Fields expected{"Example", "https://example.com/", "alice", "s3cret, \"quoted\"", "line one\nline two", std::nullopt};
    // For the layout without title and notes columns: a missing column must come out as nullopt,
    // not as an empty string.
    const Fields noNotes{std::nullopt, "https://example.com/", "alice", "s3cret, \"quoted\"", std::nullopt, std::nullopt};
    struct Case {
        const char* exporter;
        std::string file;
        Fields fields;
    } cases[] = {
        {"a browser: name, url, note", "name,url,username,password,note\r\n"
                     "Example,https://example.com/,alice,\"s3cret, \"\"quoted\"\"\",\"line one\nline two\"\r\n",
         expected},
        {"a browser: no title, realm and times", "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
                    "\"timeLastUsed\",\"timePasswordChanged\"\n"
                    "\"https://example.com/\",\"alice\",\"s3cret, \"\"quoted\"\"\",,\"https://example.com\","
                    "\"{a1b2}\",\"1700000000000\",\"1700000000000\",\"1700000000000\"\n",
         noNotes},
        {"a manager: login_ prefixes and item types", "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
                      ",,login,Example,\"line one\nline two\",,0,https://example.com/,alice,\"s3cret, \"\"quoted\"\"\",\n",
         expected},
        {"a manager: OTPAuth and tags", "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n"
                      "Example,https://example.com/,alice,\"s3cret, \"\"quoted\"\"\",otpauth://totp/x?secret=AB,false,false,,"
                      "\"line one\nline two\"\n",
         Fields{"Example", "https://example.com/", "alice", "s3cret, \"quoted\"", "line one\nline two",
                "otpauth://totp/x?secret=AB"}},
        {"a manager: extra and grouping", "url,username,password,totp,extra,name,grouping,fav\n"
                     "https://example.com/,alice,\"s3cret, \"\"quoted\"\"\",,\"line one\nline two\",Example,,0\n",
         expected},
        {"a manager: three user name columns", "username,username2,username3,title,password,note,url,category,otpSecret\n"
                     "alice,,,Example,\"s3cret, \"\"quoted\"\"\",\"line one\nline two\",https://example.com/,,\n",
         expected},
        {"a manager: groups and times, all quoted", "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n"
                      "\"Root\",\"Example\",\"alice\",\"s3cret, \"\"quoted\"\"\",\"https://example.com/\",\"line one\nline two\","
                      "\"\",\"0\",\"2024-01-01T00:00:00Z\",\"2024-01-01T00:00:00Z\"\n",
         expected},
        {"a manager: e-mail before user name, CRLF inside a quoted note",
         "type,name,url,email,username,password,note,totp,createTime,modifyTime,vault\r\n"
         "login,Example,https://example.com/,someone@mail.example,alice,\"s3cret, \"\"quoted\"\"\",\"line one\r\nline two\",,1,2,Personal\r\n",
         Fields{"Example", "https://example.com/", "alice", "s3cret, \"quoted\"", "line one\nline two", std::nullopt}},
        {"a manager: login and pwd, a port in the address",
         "\xEF\xBB\xBFName,Url,MatchUrl,Login,Pwd,Note,Folder\n"
         "Example,https://example.com:8443/,,alice,\"s3cret, \"\"quoted\"\"\",\"line one\nline two\",\n",
         Fields{"Example", "https://example.com:8443/", "alice", "s3cret, \"quoted\"", "line one\nline two", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exporter);
        auto extractor = KRTPasswordImportCSVCredentialExtractor::initWithData(bytesOf(c.file));
        ASSERT_TRUE(extractor);
        // Each layout must be recognised from its header as well as extracted, because the two
        // answers are asked for separately.
        EXPECT_TRUE(extractor->looksLikeVorerodidCSVFile());
        auto rows = extract(c.file);
        ASSERT_EQ(rows.size(), 1u);
        // Empty cells count as absent: the login_totp column is there but blank, and oneTimeCode
        // must still be nullopt. Where a layout has both an email and a filled username column,
        // the user name wins even though the email stands first.
        EXPECT_EQ(rows[0], c.fields);
    }
}

// The email column is a fallback decided row by row, not once for the file.
TEST(KRTPasswordImportCSVCredentialExtractor, ARowWithoutAUserNameTakesItsEmailAddress) {
    auto rows = extract("name,url,email,username,password\n"
                        "A,https://a.example,ada@mail.example,,pw-a\n"
                        "B,https://b.example,,bob,pw-b\n"
                        "C,https://c.example,,,pw-c\n");
    ASSERT_EQ(rows.size(), 3u);
    // Row A has an email and a blank user name, so the email takes its place.
    EXPECT_EQ(rows[0].username, "ada@mail.example");
    EXPECT_EQ(rows[1].username, "bob");
    // Row C has neither, and the result is nullopt rather than an empty string.
    EXPECT_EQ(rows[2].username, std::nullopt);
}

TEST(CSVParser, KeepsEachFieldWhereItLiesAndReadsItAsWritten) {
    // The first record has five fields: plain text, doubled quotes, a quoted line break, nothing
    // between two commas, and an empty pair of quotes. The CRLF inside quotes belongs to the
    // field, while the one after the last quotes ends the record.
    const std::string text = "\xEF\xBB\xBFplain,\"with \"\"quotes\"\"\",\"two\r\nlines\",,\"\"\r\nlast\n";
    auto table = CSVParser::table(bytesOf(text));
    ASSERT_TRUE(table.ok());
    ASSERT_EQ(table->recordCount(), 2u);
    // The byte-order mark is not part of the first field, and the quoted CRLF is read as a single
    // line feed.
    EXPECT_EQ(table->record(0), (std::vector<std::string>{"plain", "with \"quotes\"", "two\nlines", "", ""}));
    EXPECT_EQ(table->record(1), (std::vector<std::string>{"last"}));
    EXPECT_TRUE(table->hasField(0, 2));
    // hasField is false for a field that is present but empty, as well as for an index past the
    // end of the record.
    EXPECT_FALSE(table->hasField(0, 3));
    EXPECT_FALSE(table->hasField(1, 7));
    // Record 1 has one field, so index 7 is out of range; reading it gives an empty string instead
    // of failing.
    EXPECT_EQ(table->field(1, 7), "");
}

// Sorts files into three outcomes: refused when the extractor is made, readable but without a
// passwords header, and extractable with a known number of rows. Ragged rows do not fail a file:
// of the three in that case two become credentials. Blank lines yield none, and an unterminated
// quote or a NUL refuses the whole file, even though its header is good.
TEST(KRTPasswordImportCSVCredentialExtractor, HostileAndOddFiles) {
    const std::string header = "name,url,username,password\n";
    struct Case {
        const char* name;
        // The NUL case passes its length, because a string made from the bare literal would stop
        // at the NUL: seven characters, the NUL and the newline make 9.
        std::string file;
        bool readable;       // an extractor can be made
        bool looksLike;      // the header is a passwords header
        std::size_t rows;    // credentials extracted
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + header + "a,https://a.com,u,p\n", true, true, 1},
        {"ragged rows", header + "a,https://a.com,u\nb,https://b.com,u,p,extra,more\nc\n", true, true, 2},
        {"CRLF and blank lines", "name,url,username,password\r\n\r\na,https://a.com,u,p\r\n\n", true, true, 1},
        {"no final newline", header + "a,https://a.com,u,p", true, true, 1},
        {"embedded CR LF in quotes", header + "a,https://a.com,u,\"p\r\nq\"\n", true, true, 1},
        {"quote inside unquoted field", header + "a\"b,https://a.com,u,p\n", true, true, 1},
        {"unterminated quote", header + "a,https://a.com,u,\"p\n", false, false, 0},
        {"text after closing quote", header + "\"a\"x,https://a.com,u,p\n", false, false, 0},
        {"NUL byte", header + std::string("a,b,u,p\0\n", 9), false, false, 0},
        {"invalid UTF-8", header + "a,\xC0\xAF,u,p\n", false, false, 0},
        {"binary junk", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16), false, false, 0},
        {"no password column", "name,url,username\na,b,c\n", true, false, 0},
        {"password but no url or title", "username,password\nu,p\n", true, false, 0},
        {"header only", header, true, true, 0},
        {"empty file", "", true, false, 0},
        {"headers with spaces and case", " Name , URL ,UserName, PassWord \na,https://a.com,u,p\n", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::Error error;
        auto extractor = KRTPasswordImportCSVCredentialExtractor::initWithData(bytesOf(c.file), &error);
        ASSERT_EQ(extractor != nullptr, c.readable);
        if (!extractor) {
            EXPECT_EQ(error.domain, KRTPasswordImportCSVCredentialExtractorErrorDomain);
            // The extractor's error only says that it failed; the parser's reason is carried
            // underneath and must not be lost.
            EXPECT_TRUE(error.underlyingError());
            // There is no extractor to question from here on, so the remaining checks would
            // dereference null.
            continue;
        }
        EXPECT_EQ(extractor->looksLikeVorerodidCSVFile(), c.looksLike);
        auto credentials = extractor->extractCredentialsWithError();
        // Extraction must fail exactly when the header is not a passwords header. An empty file
        // shows the difference: an extractor can be made for it, but it gives an error, not an
        // empty list.
        EXPECT_EQ(credentials.ok(), c.looksLike);
        if (credentials.ok()) {
            // Compared only after a successful extraction, so rows has no effect in cases where
            // looksLike is false. A file with only a header succeeds with 0 rows.
            EXPECT_EQ(credentials->size(), c.rows);
        }
    }
}

// The limits are inclusive: two records of three fields pass with maxRecords 2 and
// maxFieldsPerRecord 3, and one more of either fails. The 65 letters break both the 64-byte file
// limit and the 4-byte field limit, and TooLarge must be the one reported. The quoted "ab""cd"
// reads as ab"cd, five bytes, so quoting does not get a field past the limit.
TEST(CSVParser, EnforcesItsLimits) {
    outside::velloway::CSVLimits limits;
    limits.maxBytes = 64;
    limits.maxRecords = 2;
    limits.maxFieldsPerRecord = 3;
    limits.maxFieldBytes = 4;
    using Code = outside::velloway::CSVParserErrorCode;
    struct Case {
        std::string text;
        // nullopt means that the text must parse.
        std::optional<Code> error;
    } cases[] = {
        {"a,b,c\nd,e,f\n", std::nullopt},
        {std::string(65, 'a'), Code::TooLarge},
        {"a\nb\nc\n", Code::TooManyRecords},
        {"a,b,c,d\n", Code::TooManyFields},
        {"abcde\n", Code::FieldTooLong},
        {"\"ab\"\"cd\"\n", Code::FieldTooLong},
    };
    for (const auto& c : cases) {
        auto parsed = CSVParser::parse(bytesOf(c.text), limits);
        ASSERT_EQ(parsed.ok(), !c.error) << c.text;
        if (c.error) {
            EXPECT_EQ(parsed.error().code, static_cast<std::int64_t>(*c.error)) << c.text;
        }
    }
}

TEST(KRTPasswordImportCSVCredentialExtractor, RefusesAHundredMegabyteFileWithoutReadingItAll) {
    outside::testing::TemporaryDirectory dir;
    const auto path = dir / "huge.csv";
    {
        // The stream is a temporary, closed at the end of this statement, so the header is on file
        // before truncate extends it.
        std::ofstream(path) << "name,url,username,password\n";
    }
    ASSERT_EQ(::truncate(path.c_str(), 100 * 1024 * 1024), 0);  // sparse: costs no disk
    outside::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    outside::Error error;
    // The extractor gets the bare descriptor, while fd stays in scope so that its offset can be
    // read afterwards.
    EXPECT_FALSE(KRTPasswordImportCSVCredentialExtractor::initWithFileDescriptor(fd.get(), &error));
    ASSERT_TRUE(error.underlyingError());
    // Everything after the header is zero bytes, which would be refused as well, so the code is
    // checked to show that size was the reason.
    EXPECT_EQ(error.underlyingError()->code, static_cast<std::int64_t>(outside::velloway::CSVParserErrorCode::TooLarge));
    // Reading moves the descriptor's offset, which thus tells how far the extractor got. It may
    // pass the limit by up to 65536 bytes, far short of the file's 100 MiB.
    EXPECT_LE(::lseek(fd.get(), 0, SEEK_CUR), static_cast<off_t>(KRTPasswordImportCSVCredentialExtractor::maxFileBytes + 65536));
}

TEST(KRTPasswordImportedCredential, ArchivesItsFields) {
    const auto made = KRTPasswordImportedCredential::initWithUser("u", "p", outside::URL::parse("https://a.com/"),
                                                                  outside::URL::parse("otpauth://totp/x?secret=ABC"), "t", std::nullopt, 12);
    EXPECT_EQ(made->fields(), (Fields{"t", "https://a.com/", "u", "p", std::nullopt, "otpauth://totp/x?secret=ABC", 12}))
        << "the links are kept as their text";
    // The two records cover both sides of encodeWithCoder: the first has line number 0, which is
    // left out of the archive, and the second has 12, which is written. Neither has notes, so an
    // absent key must come back as nullopt.
    for (const Fields& fields : {Fields{"t", "https://a.com", "u", "p", std::nullopt, "otpauth://x"}, made->fields()}) {
        KRTPasswordImportedCredential credential(fields);
        auto bytes = outside::KeyedArchiver::archivedData(credential);
        ASSERT_TRUE(bytes.ok());
        // Needs the decoder registered under className; the list names the classes that the
        // archive may contain.
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<KRTPasswordImportedCredential>(
            *bytes, {KRTPasswordImportedCredential::className});
        ASSERT_TRUE(back.ok());
        EXPECT_EQ((*back)->fields(), credential.fields());
    }
}

}  // namespace
