// Launch events: four-character codes, descriptors, and the desktop's launcher finding the
// application of a scheme, its bundle identifier, and refusing to open it with an event.
#include <gtest/gtest.h>

#include "Outside/Desktop/LaunchEvents.h"
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"

using namespace outside::desktop;

namespace {

// Knows one scheme's default application.
struct OneSchemeRegistry final : URLSchemeHandlerRegistry {
    OneSchemeRegistry() : URLSchemeHandlerRegistry(nullptr) {}
    mutable std::vector<std::string> asked;
    outside::Result<SchemeHandlerApplication> defaultApplication(std::string_view scheme) const override {
        asked.emplace_back(scheme);
        if (scheme != "sms") return outside::Error("org.example.NoHandler", 1);
        return SchemeHandlerApplication{"org.example.Messages", "Messages", "/usr/share/applications/org.example.Messages.desktop"};
    }
};

TEST(LaunchEvents, FourCharacterCodesAreTheirBytesFirstMostSignificant) {
    const struct {
        const char* code;
        std::uint32_t value;
    } cases[] = {{"msgs", 0x6D736773u}, {"mscp", 0x6D736370u}, {"bund", 0x62756E64u}, {"shud", 0x73687564u}, {"", 0u}};
    for (const auto& c : cases) EXPECT_EQ(fourCharCode(c.code), c.value) << c.code;
}

TEST(LaunchEvents, ADescriptorNeedsAType) {
    EXPECT_FALSE(EventDescriptor::make(0, {1}).ok());
    auto made = EventDescriptor::make(fourCharCode("bund"), {'a'});
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->data, outside::Data{'a'});
}

TEST(LaunchEvents, TheDesktopsLauncherFindsTheSchemesApplicationButOpensNothingWithAnEvent) {
    auto registry = std::make_shared<OneSchemeRegistry>();
    URLSchemeHandlerRegistry::setShared(registry);
    ApplicationLauncher launcher;
    const auto location = launcher.applicationURLForURL(*outside::URL::parse("sms:"));
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(*location, "/usr/share/applications/org.example.Messages.desktop");
    EXPECT_FALSE(launcher.applicationURLForURL(*outside::URL::parse("mailto:a@mail.example")).has_value());
    EXPECT_EQ(launcher.bundleIdentifierOfApplicationAtURL(*location), "org.example.Messages");
    EXPECT_FALSE(launcher.bundleIdentifierOfApplicationAtURL("/opt/messages/bin/messages").has_value());

    std::optional<outside::Error> heard;
    bool answered = false;
    launcher.openApplicationAtURL(*location, LaunchEvent{}, [&](std::optional<outside::Error> error) {
        answered = true;
        heard = std::move(error);
    });
    EXPECT_TRUE(answered);
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->domain, kLaunchEventsErrorDomain);
    URLSchemeHandlerRegistry::setShared(nullptr);
}

}  // namespace
