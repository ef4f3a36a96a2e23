#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Plinthor/IdentityStore/XJBrokerwellProtocol.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"

namespace {

namespace protocol = XJBrokerwellProtocol;

// An archive of the two flags under another class's name.
class OtherClass : public outside::SecureCoding {
public:
    std::string_view archiveClassName() const override { return XJCredentialIdentity::className; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override {
        coder.encodeBool("enabled", true);
        coder.encodeBool("supportsIncrementalUpdates", true);
    }
};

// A state request's answer travels as the state's keyed archive, whether the service answers
// with one of the archives it keeps or writes it anew, and reads back to the same fields on
// the client, whichever way the client reads it.
TEST(XJBrokerwellProtocol, StatesTravelAsTheirArchivesAndReadBackToTheSameFields) {
    struct Case {
        const char* what;
        XJCredentialProviderExtensionState state;
    };
    const Case cases[] = {
        {"disabled", XJCredentialProviderExtensionState(false, false)},
        {"disabled, incremental", XJCredentialProviderExtensionState(false, true)},
        {"enabled, empty store", XJCredentialProviderExtensionState(true, false)},
        {"enabled, identities stored", XJCredentialProviderExtensionState(true, true)},
        {"with strings", XJCredentialProviderExtensionState(true, false, "Vault", "com.v (T)", "com.v", "com.v.ext")},
        {"one string", XJCredentialProviderExtensionState(false, true, std::nullopt, std::nullopt, "com.v", std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto encoded = protocol::encodeState(c.state);
        auto archived = outside::KeyedArchiver::archivedData(c.state);
        ASSERT_TRUE(archived.ok());
        ASSERT_TRUE(encoded.asData());
        EXPECT_EQ(*encoded.asData(), *archived) << "not the archiver's bytes";
        // Twice: a kept archive is handed out again unchanged.
        EXPECT_EQ(*protocol::encodeState(c.state).asData(), *archived);

        auto back = protocol::decodeState(encoded);
        ASSERT_TRUE(back);
        EXPECT_NE(back.get(), &c.state);
        EXPECT_EQ(back->isEnabled(), c.state.isEnabled());
        EXPECT_EQ(back->supportsIncrementalUpdates(), c.state.supportsIncrementalUpdates());
        EXPECT_EQ(back->localizedDisplayName(), c.state.localizedDisplayName());
        EXPECT_EQ(back->credentialIdentityStoreIdentifier(), c.state.credentialIdentityStoreIdentifier());
        EXPECT_EQ(back->providerBundleID(), c.state.providerBundleID());
        EXPECT_EQ(back->providerExtensionBundleID(), c.state.providerExtensionBundleID());
        // Each answer is an object of its own, as any decode gives.
        EXPECT_NE(protocol::decodeState(encoded).get(), back.get());
    }
}

TEST(XJBrokerwellProtocol, AStateAnswerThatIsNoStatesArchiveReadsAsNone) {
    auto plain = protocol::encodeState(XJCredentialProviderExtensionState(true, true));
    ASSERT_TRUE(plain.asData());
    outside::Data cut(plain.asData()->begin(), plain.asData()->end() - 1);
    outside::Data flipped = *plain.asData();
    flipped.back() ^= 0x01;  // the version, 1, becomes 0
    outside::Value::Dictionary notAnArchive;
    notAnArchive.emplace("enabled", outside::Value(true));
    auto emptyMap = outside::cbor::encode(outside::Value(outside::Value::Dictionary{}));
    ASSERT_TRUE(emptyMap.ok());
    auto otherClass = outside::KeyedArchiver::archivedData(OtherClass());
    ASSERT_TRUE(otherClass.ok());
    struct Case {
        const char* what;
        outside::Value value;
    };
    const Case cases[] = {
        {"null", outside::Value()},
        {"not bytes", outside::Value(std::move(notAnArchive))},
        {"a cut archive", outside::Value(cut)},
        {"an archive of another version", outside::Value(flipped)},
        {"an empty map", outside::Value(*emptyMap)},
        {"an archive of another class", outside::Value(*otherClass)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(protocol::decodeState(c.value));
    }
}

// A write's answer reaches the client as the service gave it, a failure without an error
// included; only a reply that is no answer at all reads as store error 0.
TEST(XJBrokerwellProtocol, WriteAnswersReadBackAsTheServiceGaveThem) {
    using Answer = std::pair<bool, std::optional<outside::Error>>;
    const outside::Error refused(XJExternalCredentialIdentityStoreErrorDomain, 1);
    const outside::Error noStore(XJExternalCredentialIdentityStoreErrorDomain, 0);
    struct Case {
        const char* what;
        outside::Value::Array reply;
        Answer read;
    };
    const Case cases[] = {
        {"success", protocol::encodeWriteReply(true, std::nullopt), {true, std::nullopt}},
        {"failure with an error", protocol::encodeWriteReply(false, refused), {false, refused}},
        {"failure without an error", protocol::encodeWriteReply(false, std::nullopt), {false, std::nullopt}},
        {"a flag alone", {outside::Value(false)}, {false, std::nullopt}},
        {"nothing", {}, {false, noStore}},
        {"no flag", {outside::Value("yes"), outside::Value()}, {false, noStore}},
        {"no error in the error's place", {outside::Value(true), outside::Value("oops")}, {false, noStore}},
        {"too many", {outside::Value(true), outside::Value(), outside::Value()}, {false, noStore}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(protocol::decodeWriteReply(c.reply), c.read);
    }
}

}  // namespace
