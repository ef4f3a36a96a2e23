#include <gtest/gtest.h>

#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"

using outside::Data;
using outside::Value;
using outside::crypto::secureWipe;

namespace {

// A decoded secret is wiped in the buffer it was decoded into, which every copy of the value
// shares: a copy taken before the wipe sees zeros, not the secret. Text and numbers stay.
TEST(SecureWipeTest, AValuesBytesAreWipedInTheBufferTheyLiveIn) {
    const Data key(32, 0xA5), random(16, 0x5A);
    Value value(Value::Dictionary{
        {"key", Value(key)},
        {"rp", Value("example.com")},
        {"more", Value(Value::Array{Value(random), Value(std::int64_t{7})})},
    });
    const Value shared = value;
    const Data* keyBytes = shared.find("key")->asData();
    const Data* randomBytes = (*shared.find("more")->asArray())[0].asData();
    ASSERT_NE(keyBytes, nullptr);
    ASSERT_NE(randomBytes, nullptr);
    ASSERT_EQ(keyBytes, value.find("key")->asData()) << "copies share the bytes";

    secureWipe(value);

    EXPECT_EQ(*keyBytes, Data(key.size(), 0));
    EXPECT_EQ(*randomBytes, Data(random.size(), 0));
    EXPECT_TRUE(value.find("key")->isNull());
    EXPECT_TRUE((*value.find("more")->asArray())[0].isNull());
    EXPECT_EQ(*value.find("rp")->asString(), "example.com");
    EXPECT_EQ((*value.find("more")->asArray())[1].asInt64(), 7);
}

}  // namespace
