// Per-window scene storage: values kept with a window's scene, read by views as bindings, and
// saved and read back by the host with the window.
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/SceneStorage.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;

namespace {

// A window's content whose split view keeps its column visibility in the scene.
struct Columns {
    // Both values are bound by key, and those keys are what ends up in the storage. The tests
    // below spell them out, so renaming one here means changing it there as well.
    Element body(Context& cx) const {
        auto visibility = sceneStorage(cx, "columnVisibility", NavigationSplitViewVisibility::all);
        auto compact = sceneStorage(cx, "compact", false);
        return VStack({NavigationSplitView(visibility, {Text("Sidebar"), Text("Detail")}),
                       Toggle(Text("Compact"), compact)});
    }
};

Inspector window(std::shared_ptr<SceneStorage> storage) {
    return Inspector(Columns{}, EnvironmentValues().with(env::sceneStorage, std::move(storage)));
}

// The inner scope destroys the first window before the second is made. View state kept in the
// first one goes with it, so what the second shows can only have come through the storage.
TEST(SceneStorageTest, AWindowOverTheSameStorageShowsWhatTheLastOneLeft) {
    auto storage = SceneStorage::make();
    {
        Inspector first = window(storage);
        EXPECT_EQ(first.byKind(Kind::splitView).columnVisibility(), NavigationSplitViewVisibility::all) << "the default";
        ASSERT_TRUE(first.byKind(Kind::splitView).setColumnVisibility(NavigationSplitViewVisibility::detailOnly));
        EXPECT_EQ(first.byKind(Kind::splitView).columnVisibility(), NavigationSplitViewVisibility::detailOnly);
        ASSERT_TRUE(first.byKind(Kind::toggle).toggle());
    }
    Inspector restored = window(storage);
    EXPECT_EQ(restored.byKind(Kind::splitView).columnVisibility(), NavigationSplitViewVisibility::detailOnly);
    EXPECT_TRUE(restored.byKind(Kind::toggle).isOn());
    // Values are held as text: the enumeration by the name of its value, the bool as "true".
    EXPECT_EQ(storage->values(), (std::map<std::string, std::string>{{"columnVisibility", "detailOnly"}, {"compact", "true"}}));
}

// With no storage in the environment the binding still works, but it lasts only as long as its
// window: the second one starts from the default again.
TEST(SceneStorageTest, WithoutStorageTheValueIsTheViewsOwnState) {
    Inspector first(Columns{});
    ASSERT_TRUE(first.byKind(Kind::splitView).setColumnVisibility(NavigationSplitViewVisibility::doubleColumn));
    EXPECT_EQ(first.byKind(Kind::splitView).columnVisibility(), NavigationSplitViewVisibility::doubleColumn);
    Inspector second(Columns{});
    EXPECT_EQ(second.byKind(Kind::splitView).columnVisibility(), NavigationSplitViewVisibility::all);
}

TEST(SceneStorageTest, ATextThatDoesNotDecodeReadsAsTheDefault) {
    // Neither text is a value its type can be read from: "sideways" names no visibility, and "yes"
    // is not a spelling accepted for true. Reading them gives the defaults, all and false, rather
    // than an error.
    auto storage = SceneStorage::make({{"columnVisibility", "sideways"}, {"compact", "yes"}});
    Inspector ui = window(storage);
    EXPECT_EQ(ui.byKind(Kind::splitView).columnVisibility(), NavigationSplitViewVisibility::all);
    EXPECT_FALSE(ui.byKind(Kind::toggle).isOn());
}

TEST(SceneStorageTest, ObserversHearOnlyRealChanges) {
    auto storage = SceneStorage::make();
    int changes = 0;
    auto sub = storage->changeCount.observe([&](long long, long long) { ++changes; });
    storage->setValue("k", "a");
    // Setting the value a key already has is no change, so the three calls count as two: nothing
    // to "a", then "a" to "b".
    storage->setValue("k", "a");
    storage->setValue("k", "b");
    EXPECT_EQ(changes, 2);
}

TEST(SceneStorageTest, SavedAndLoadedWithTheWindow) {
    outside::testing::TemporaryDirectory directory;
    // Nothing here creates the "scenes" directory, so saving has to make it on the way to the
    // file.
    const auto path = directory.path() / "scenes" / "main.json";
    auto fresh = SceneStorage::load(path);
    ASSERT_TRUE(fresh.ok()) << "no file yet: an empty storage";
    EXPECT_TRUE(fresh.value()->values().empty());

    // The quotes and the line break must be escaped when written, or the file would not read back
    // as the same text.
    auto storage = SceneStorage::make({{"columnVisibility", "doubleColumn"}, {"quote", "a \"b\"\n"}});
    ASSERT_TRUE(storage->save(path).ok());
    auto loaded = SceneStorage::load(path);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value()->values(), storage->values());
}

TEST(SceneStorageTest, DecodingKeepsTextsAndRefusesAnythingButAnObject) {
    struct Case {
        const char* json;
        bool ok;
        std::map<std::string, std::string> values;
    };
    // Members that are not text are dropped without failing the rest: from the first case only "a"
    // is kept. An empty text is refused, unlike a file that does not exist, which loads as an
    // empty storage.
    const Case cases[] = {
        {R"({"a":"x","n":3,"list":["y"]})", true, {{"a", "x"}}},
        {"{}", true, {}},
        {R"(["a"])", false, {}},
        {"not json", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        auto decoded = SceneStorage::decode(c.json);
        // A mismatch stops the test here, before the value of a failed decoding could be asked
        // for.
        ASSERT_EQ(decoded.ok(), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(decoded.value()->values(), c.values) << c.json;
        }
    }
}

}  // namespace
