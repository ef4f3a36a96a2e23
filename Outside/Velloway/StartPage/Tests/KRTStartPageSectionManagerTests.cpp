/*
 * Checks the stored form of a layout and the manager that keeps one. The serialization tests write
 * and read bytes directly, including hand-built CBOR for forms the encoder does not produce. The
 * manager test runs a real manager over a storage held in memory and counts the notifications it
 * posts, so it depends on the storage announcing its changes as the browser's would.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionManager.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionSerialization.h"

using outside::Value;

namespace {

using Descriptors = std::vector<KRTStartPageSectionDescriptor>;

// Dereferences the result unchecked, so it is only for values that are known to encode.
outside::Data startPageCBOR(const Value& value) { return *outside::cbor::encode(value); }

TEST(StartPageSectionSerializationTest, ReadsBackTheLayoutItWrote) {
    const Descriptors layout{{KRTStartPageSectionFavorites, true, false}, {KRTStartPageSectionHighlights, false, true}};
    std::optional<outside::Error> error;
    auto bytes = KRTStartPageSectionSerialization::encodeSectionsAsSyncableData(layout, std::nullopt, &error);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(KRTStartPageSectionSerialization::decodeSectionsFromData(bytes, 1, false, &error), layout);
    // Has to come before the next encoding, which reuses `error` and is meant to fill it.
    EXPECT_FALSE(error);
    EXPECT_FALSE(KRTStartPageSectionSerialization::encodeSectionsAsSyncableData({{"", true, false}}, std::nullopt, &error));
    EXPECT_TRUE(error);
}

TEST(StartPageSectionSerializationTest, ReadsOlderLayoutsOnlyWhenAllowedAndRefusesDamagedOnes) {
    // Leaves out `dataSource` on purpose: the expected descriptor has it false.
    const Value sectionsOfFormat1 = Value::Array{Value::Dictionary{{"identifier", KRTStartPageSectionReadingList}, {"enabled", false}}};
    struct Case {
        const char* what;
        outside::Data bytes;
        bool allowingFallbacks;
        // None means the bytes must be refused, which the loop below also takes to mean that an
        // error must be set.
        std::optional<Descriptors> expected;
    } cases[] = {
        {"older form, fallback allowed", startPageCBOR(Value::Array{KRTStartPageSectionFavorites, KRTStartPageSectionFavorites}), true,
         Descriptors{{KRTStartPageSectionFavorites, true, false}}},
        {"older form, no fallback", startPageCBOR(Value::Array{KRTStartPageSectionFavorites}), false, std::nullopt},
        {"format 1", startPageCBOR(Value::Dictionary{{"format", 1}, {"sections", sectionsOfFormat1}}), false,
         Descriptors{{KRTStartPageSectionReadingList, false, false}}},
        {"a later format", startPageCBOR(Value::Dictionary{{"format", 2}, {"sections", sectionsOfFormat1}}), true, std::nullopt},
        {"an entry without identifier", startPageCBOR(Value::Dictionary{{"format", 1}, {"sections", Value::Array{Value::Dictionary{{"enabled", true}}}}}),
         true, std::nullopt},
        {"a number instead of a name", startPageCBOR(Value::Array{7}), true, std::nullopt},
        {"not CBOR", outside::Data{0xff, 0x00, 0x13}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh variable for each case, since decoding does not clear an error that an earlier
        // case has set.
        std::optional<outside::Error> error;
        EXPECT_EQ(KRTStartPageSectionSerialization::decodeSectionsFromData(c.bytes, 1, c.allowingFallbacks, &error), c.expected) << c.what;
        EXPECT_EQ(error.has_value(), !c.expected.has_value()) << c.what;
    }
    std::optional<outside::Error> error;
    EXPECT_FALSE(KRTStartPageSectionSerialization::decodeSectionsFromData(std::nullopt, 1, true, &error));
    EXPECT_FALSE(error) << "no data is no layout, not a damaged one";
}

// Keeps the layout in a plain member that a test can inspect, and sends both notices after every
// write, whether the manager or the test made it.
class InMemorySectionStorage : public KRTStartPageSectionManagerStorage {
public:
    std::optional<Descriptors> stored;
    std::optional<Descriptors> startPageSectionDescriptors() override { return stored; }
    void setStartPageSectionDescriptors(const std::optional<Descriptors>& descriptors) override {
        // Stored before the notices go out, so an observer that reads the layout on the did-change
        // notice gets the new one.
        stored = descriptors;
        announceChangeOfKey(KRTStartPageSectionManagerStorageKey);
    }
    std::optional<std::vector<std::string>> skyledgerSectionOrder() override { return std::nullopt; }
    void setSkyledgerSectionOrder(const std::optional<std::vector<std::string>>&) override {}
    // Stands for a change the manager did not make, such as one from another writer to the same
    // storage.
    void changeElsewhere(Descriptors descriptors) {
        stored = std::move(descriptors);
        announceChangeOfKey(KRTStartPageSectionManagerStorageKey);
    }
};

TEST(StartPageSectionManagerTest, PostsOnceForEachChangeMadeHereOrInItsStorage) {
    auto storage = std::make_shared<InMemorySectionStorage>();
    auto manager = KRTStartPageSectionManager::make(storage);
    int posts = 0;
    auto observer = outside::NotificationCenter::defaultCenter().addObserver(KRTStartPageSectionManagerSectionsDidChangeNotification,
                                                                             manager.get(), nullptr, [&](const auto&) { ++posts; });
    // The storage announces this write back to the manager, yet only one post may result: the
    // manager must not count its own write as a second change.
    manager->setSectionEnabled(KRTStartPageSectionHighlights, false);
    EXPECT_EQ(posts, 1);
    ASSERT_TRUE(storage->stored);
    // Neither call may post: the section is already off, and the other name is not in the layout.
    manager->setSectionEnabled(KRTStartPageSectionHighlights, false);
    manager->setSectionEnabled("not a section", false);
    EXPECT_EQ(posts, 1) << "nothing changed";
    // The storage sends two notices for this change, before and after, but the count may rise only
    // from 1 to 2. The new list also replaces the old one completely, so the Highlights section
    // turned off above is on again, now as a source.
    storage->changeElsewhere({{KRTStartPageSectionReadingList, true, false}, {KRTStartPageSectionHighlights, true, true}});
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(manager->enabledSectionIdentifiers(), (std::vector<std::string>{KRTStartPageSectionReadingList, KRTStartPageSectionHighlights}));
    EXPECT_EQ(manager->sections(), (Descriptors{{KRTStartPageSectionReadingList, true, false}}));
    EXPECT_EQ(manager->suggestionsDataSourceSections(), (Descriptors{{KRTStartPageSectionHighlights, true, true}}));
}

}  // namespace
