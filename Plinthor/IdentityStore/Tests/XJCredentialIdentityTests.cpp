#include <gtest/gtest.h>

#include <type_traits>

#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/Tests/IdentityStoreTestSupport.h"

namespace {

using identitytest::passkey;
using identitytest::password;

static_assert(!std::is_default_constructible_v<XJCredentialIdentity>, "an identity needs its fields");

const outside::AllowedClasses kIdentityClasses{XJCredentialIdentity::className};

std::shared_ptr<XJCredentialIdentity> roundTrip(const XJCredentialIdentity& identity) {
    auto bytes = outside::KeyedArchiver::archivedData(identity);
    EXPECT_TRUE(bytes.ok());
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJCredentialIdentity>(*bytes, kIdentityClasses);
    EXPECT_TRUE(back.ok()) << (back.ok() ? "" : back.error().debugDescription());
    return back.ok() ? *back : nullptr;
}

// Writes chosen keys under an identity class name, as another writer of the format might.
class PartialArchive : public outside::SecureCoding {
public:
    PartialArchive(std::string_view name, std::function<void(outside::KeyedArchiver&)> write)
        : name_(name), write_(std::move(write)) {}
    std::string_view archiveClassName() const override { return name_; }
    void encodeWithCoder(outside::KeyedArchiver& c) const override { write_(c); }

private:
    std::string_view name_;
    std::function<void(outside::KeyedArchiver&)> write_;
};

TEST(XJCredentialIdentity, ArchivesEachKindWithItsFieldsAndOwningState) {
    auto state = std::make_shared<XJCredentialProviderExtensionState>(true, false, "Vault", "com.v (T)", "com.v", "com.v.ext");
    auto pw = std::make_shared<XJPasswordCredentialIdentity>(7, "example.com", XJCredentialServiceIdentifierTypeDomain,
                                                             "Example", "rec", "alice", 3, state);
    auto back = roundTrip(*pw);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type(), XJCredentialIdentityTypePassword);
    EXPECT_EQ(back->rowIdentifier(), 7);
    EXPECT_EQ(back->serviceDisplayName(), "Example");
    EXPECT_EQ(back->rank(), 3);
    EXPECT_TRUE(back->isEqual(*pw));
    ASSERT_TRUE(back->owningExtensionState());
    EXPECT_EQ(back->owningExtensionState()->providerExtensionBundleID(), "com.v.ext");
    EXPECT_EQ(back->externalProviderBundleID(), "com.v");

    auto pk = passkey("example.com", "bob", "credential");
    auto pkBack = std::dynamic_pointer_cast<XJPasskeyCredentialIdentity>(roundTrip(*pk));
    ASSERT_TRUE(pkBack);
    EXPECT_EQ(pkBack->credentialID(), "credential");
    EXPECT_EQ(pkBack->userHandle(), "handle");
    EXPECT_FALSE(pkBack->serviceDisplayName());

    auto code = identitytest::oneTimeCode("example.com", "carol");
    EXPECT_EQ(roundTrip(*code)->type(), XJCredentialIdentityTypeOneTimeCode);
}

TEST(XJCredentialIdentity, DecodingFillsMissingStringsAndFoldsUnknownServiceKinds) {
    struct Case {
        std::int64_t storedKind;
        std::int64_t decodedKind;
    };
    for (auto c : {Case{7, 0}, Case{-1, 0}, Case{3, 0}, Case{2, 2}, Case{1, 1}}) {
        PartialArchive archive(XJCredentialIdentity::passwordClassName, [&](outside::KeyedArchiver& coder) {
            coder.encodeString("serviceIdentifier", "example.com");
            coder.encodeInt64("serviceIdentifierType", c.storedKind);
        });
        auto bytes = outside::KeyedArchiver::archivedData(archive);
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJCredentialIdentity>(*bytes, kIdentityClasses);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ((*back)->serviceIdentifierType(), c.decodedKind) << c.storedKind;
        EXPECT_EQ((*back)->user(), "");
        EXPECT_EQ((*back)->externalRecordIdentifier(), "") << "a missing record identifier decodes as empty";
        EXPECT_FALSE((*back)->serviceDisplayName());
        EXPECT_FALSE((*back)->owningExtensionState());
    }
}

// An identity sent without the provider's record identifier arrives with an empty one, like an
// identity sent with an empty one.
TEST(XJCredentialIdentity, AMissingRecordIdentifierArrivesEmpty) {
    struct Case {
        std::optional<std::string> sent;
        std::string received;
    };
    for (const auto& c : {Case{std::nullopt, ""}, Case{"", ""}, Case{"r7", "r7"}}) {
        SCOPED_TRACE(c.sent.value_or("(none)"));
        XJPasswordCredentialIdentity identity("example.com", XJCredentialServiceIdentifierTypeDomain, std::nullopt, c.sent, "ann", 0);
        EXPECT_EQ(roundTrip(identity)->externalRecordIdentifier(), c.received);
    }
}

TEST(XJCredentialIdentity, DecodingRefusesKindsNotAllowed) {
    auto bytes = outside::KeyedArchiver::archivedData(*passkey("example.com", "bob"));
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJCredentialIdentity>(
        *bytes, {XJCredentialIdentity::oneTimeCodeClassName});
    EXPECT_FALSE(back.ok());
}

TEST(XJCredentialIdentity, StringFromTypeListsKindsInOrder) {
    struct Case {
        std::int64_t types;
        const char* text;
    } cases[] = {{0, ""},
                 {1, "Password Credential"},
                 {5, "Password Credential, One-Time Code Credential"},
                 {7, "Password Credential, Passkey Credential, One-Time Code Credential"},
                 {2, "Passkey Credential"}};
    for (const auto& c : cases) EXPECT_EQ(XJStringFromCredentialIdentityType(c.types), c.text) << c.types;
}

TEST(XJCredentialIdentity, AutoFillOrder) {
    auto url = [](std::string s, std::int64_t rank = 0) {
        return password(std::move(s), "u", "r", XJCredentialServiceIdentifierTypeURL, rank);
    };
    auto domain = [](std::string s, std::int64_t rank = 0) {
        return password(std::move(s), "u", "r", XJCredentialServiceIdentifierTypeDomain, rank);
    };
    auto app = std::make_shared<XJPasswordCredentialIdentity>("app://T.com.x", XJCredentialServiceIdentifierTypeApp, "X",
                                                              "r", "u", 0);
    struct Case {
        const char* name;
        XJCredentialIdentityPtr a, b;
        int expected;
    } cases[] = {
        {"passkey first", passkey("example.com", "u"), domain("example.com", 9), -1},
        {"password after passkey", domain("example.com", 9), passkey("example.com", "u"), 1},
        {"app before domain", app, domain("a.com"), -1},
        {"parent before subdomain", domain("example.com"), domain("login.example.com"), -1},
        {"www. does not count", domain("www.example.com"), domain("login.example.com"), -1},
        {"same domain: higher rank", domain("www.example.com", 5), domain("example.com", 1), -1},
        {"same domain: lower rank", domain("example.com", 1), domain("EXAMPLE.com", 5), 1},
        {"domain vs URL of same host: dots then rank", domain("www.example.com", 1), url("https://example.com/a", 2), 1},
        {"equal", domain("example.com", 2), domain("example.com", 2), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a->compareForAutoFill(*c.b), c.expected) << c.name;
}

TEST(XJCredentialIdentity, EqualityIgnoresRankAndKindButPasskeysNarrowIt) {
    auto a = password("example.com", "u", "r", 0, 1);
    auto b = password("example.com", "u", "r", 0, 9);
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(*password("example.com", "u", "other")));
    EXPECT_FALSE(a->isEqual(*password("example.com", "u", "r", XJCredentialServiceIdentifierTypeURL)));

    auto pk = std::make_shared<XJPasskeyCredentialIdentity>("example.com", 0, "r", "u", 0, "c", "h");
    EXPECT_TRUE(a->isEqual(*pk));
    EXPECT_FALSE(pk->isEqual(*a));
    auto noHandle = std::make_shared<XJPasskeyCredentialIdentity>("example.com", 0, "r", "u", 0, "c", std::nullopt);
    auto noHandle2 = std::make_shared<XJPasskeyCredentialIdentity>("example.com", 0, "r", "u", 0, "c", std::nullopt);
    EXPECT_FALSE(noHandle->isEqual(*noHandle2));
    EXPECT_TRUE(noHandle->isEqual(*noHandle));
}

TEST(XJCredentialIdentity, CopyKeepsKindAndRowButNotOwningState) {
    auto pk = std::make_shared<XJPasskeyCredentialIdentity>(12, "example.com", 0, "r", "u", 0, "c", "h");
    pk->setOwningExtensionState(XJCredentialProviderExtensionState::credentialProviderExtensionWithDisabledState());
    auto copy = pk->copy();
    EXPECT_EQ(copy->type(), XJCredentialIdentityTypePasskey);
    EXPECT_EQ(copy->rowIdentifier(), 12);
    EXPECT_FALSE(copy->owningExtensionState());
    EXPECT_TRUE(copy->isEqual(*pk));
}

TEST(XJCredentialIdentity, SiteAndComparisonDomain) {
    EXPECT_EQ(password("https://www.Example.com/login", "u", "r", 1)->site(), "www.example.com");
    EXPECT_EQ(password("https://www.example.com/login", "u", "r", 1)->_domainWithoutWWWDot(), "example.com");
    EXPECT_EQ(password("www.example.com", "u")->_domainWithoutWWWDot(), "example.com");
    EXPECT_EQ(password("example.com", "u", "r", 5)->_domainWithoutWWWDot(), std::nullopt);
    EXPECT_EQ(password("example.com", "u", "r", 5)->krtServiceIdentifierType(), 1);
}

TEST(XJCredentialProviderExtensionState, ArchivesAllSixValuesAndDefaultsMissingOnes) {
    XJCredentialProviderExtensionState state(true, true, "Name", "store (T)", "com.p", "com.p.e");
    auto bytes = outside::KeyedArchiver::archivedData(state);
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJCredentialProviderExtensionState>(
        *bytes, {XJCredentialProviderExtensionState::className});
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE((*back)->isEnabled());
    EXPECT_TRUE((*back)->supportsIncrementalUpdates());
    EXPECT_EQ((*back)->localizedDisplayName(), "Name");
    EXPECT_EQ((*back)->credentialIdentityStoreIdentifier(), "store (T)");
    EXPECT_EQ((*back)->providerBundleID(), "com.p");
    EXPECT_EQ((*back)->providerExtensionBundleID(), "com.p.e");

    PartialArchive empty(XJCredentialProviderExtensionState::className, [](outside::KeyedArchiver&) {});
    auto emptyBytes = outside::KeyedArchiver::archivedData(empty);
    auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJCredentialProviderExtensionState>(
        *emptyBytes, {XJCredentialProviderExtensionState::className});
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE((*decoded)->isEnabled());
    EXPECT_FALSE((*decoded)->providerBundleID());

    PartialArchive wrongType(XJCredentialProviderExtensionState::className,
                             [](outside::KeyedArchiver& c) { c.encodeInt64("providerBundleID", 4); });
    auto wrongBytes = outside::KeyedArchiver::archivedData(wrongType);
    EXPECT_FALSE(outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJCredentialProviderExtensionState>(
                     *wrongBytes, {XJCredentialProviderExtensionState::className})
                     .ok());

    auto disabled = XJCredentialProviderExtensionState::credentialProviderExtensionWithDisabledState();
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_FALSE(disabled->supportsIncrementalUpdates());
    EXPECT_FALSE(disabled->credentialIdentityStoreIdentifier());

    XJCredentialProviderExtensionState withoutStore(true, false, "Name", "com.p", "com.p.e");
    EXPECT_EQ(withoutStore.localizedDisplayName(), "Name");
    EXPECT_FALSE(withoutStore.credentialIdentityStoreIdentifier());
    EXPECT_EQ(withoutStore.providerBundleID(), "com.p");
    EXPECT_EQ(withoutStore.providerExtensionBundleID(), "com.p.e");
}

}  // namespace
