/*
 * Checks the value semantics of VXPasswordGenerationManagerPassword: its display name per kind,
 * equality and hash over kind and text, and creation through the object runtime. Equality is
 * tested against near misses that differ in one respect each, and the hash is tested together with
 * it because the class also serves as a key in unordered containers.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Lockwell/ImportExport/VXPasswordGenerationManagerPassword.h"
#include "Outside/Base/RuntimeClasses.h"

namespace {

using Password = VXPasswordGenerationManagerPassword;
using PasswordKind = Password::Kind;

// A strong password of another class, to check that equality looks at the class.
class OtherStrongPassword final : public VXStrongPassword {
public:
    std::shared_ptr<const void> asGeneratedPassword() const override { return nullptr; }
    std::string localizedName() const override { return "Strong Password"; }
    const std::string& value() const override { return value_; }
    bool isEqual(const VXStrongPassword* other) const override { return other == this; }
    std::size_t hash() const override { return 0; }

private:
    // The same text and the same localized name as the strong password it is compared with, so
    // only the class can tell the two apart.
    std::string value_ = "abc-DEF-123";
};

TEST(PasswordGenerationManagerPassword, NamesTheKindOfPassword) {
    const struct {
        PasswordKind kind;
        const char* name;
    } cases[] = {
        {PasswordKind::strong, "Strong Password"},
        {PasswordKind::passwordRules, "Strong Password"},
        {PasswordKind::alphanumeric, "Without Special Characters"},
    };
    for (const auto& c : cases) {
        const Password password(c.kind, "abc-DEF-123");
        EXPECT_EQ(password.localizedName(), c.name);
        EXPECT_EQ(password.value(), "abc-DEF-123");
        EXPECT_EQ(password.kind(), c.kind);
    }
}

TEST(PasswordGenerationManagerPassword, IsEqualOnlyWithTheSameKindAndText) {
    const Password strong(PasswordKind::strong, "abc-DEF-123");
    const Password sameStrong(PasswordKind::strong, "abc-DEF-123");
    const Password rules(PasswordKind::passwordRules, "abc-DEF-123");
    const Password otherText(PasswordKind::strong, "xyz-UVW-789");
    const OtherStrongPassword other;

    EXPECT_TRUE(strong.isEqual(&sameStrong));
    // Equal objects must hash alike, or an unordered_set could keep both of them.
    EXPECT_EQ(strong.hash(), sameStrong.hash());
    EXPECT_EQ(std::hash<Password>{}(strong), strong.hash());
    // Both read "Strong Password", yet they are different passwords.
    EXPECT_EQ(strong.localizedName(), rules.localizedName());
    EXPECT_FALSE(strong.isEqual(&rules));
    EXPECT_FALSE(strong.isEqual(&otherText));
    EXPECT_FALSE(strong.isEqual(nullptr));
    EXPECT_FALSE(strong.isEqual(&other));

    // Four go in and three stay: sameStrong equals strong and is dropped, while rules differs in
    // kind and otherText in text.
    const std::unordered_set<Password> set{strong, sameStrong, rules, otherText};
    EXPECT_EQ(set.size(), 3u);
}

// Found by its name, the class makes the same password as its constructor does.
TEST(PasswordGenerationManagerPassword, TheObjectRuntimeKnowsTheClassByName) {
    // The cast is unchecked, so the name looked up must belong to this very class type; a null
    // result stops the test before it is used.
    const auto* found = static_cast<const VXPasswordGenerationManagerPasswordClass*>(outside::runtime::lookUpClass("VXPasswordGenerationManagerPassword"));
    ASSERT_NE(found, nullptr);
    std::shared_ptr<const VXStrongPassword> made = found->initWithKind(PasswordKind::alphanumeric, "abcDEF123");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->value(), "abcDEF123");
    EXPECT_EQ(made->localizedName(), "Without Special Characters");
    const Password direct(PasswordKind::alphanumeric, "abcDEF123");
    EXPECT_TRUE(made->isEqual(&direct));
    EXPECT_EQ(made->hash(), direct.hash());
}

}  // namespace
