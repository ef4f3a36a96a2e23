// The password manager's library links neither of the browser's libraries it uses, Panemoor
// and Velloway: a process built on it alone (as this program is) maps neither until one of
// their classes is first asked for by name, and what it does without them (the account icon's
// monogram title, an imported entry's save) loads neither.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZPanemoorLibrary.h"
#include "Lockwell/ImportExport/KRTVorerodidDataImporter.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconControllerLibraries.h"

namespace {

bool isLoaded(const char* soname) {
    void* library = ::dlopen(soname, RTLD_NOLOAD | RTLD_LAZY);
    if (library) ::dlclose(library);
    return library != nullptr;
}

TEST(BrowserLibrariesOnFirstUse, NeitherIsMappedUntilOneOfItsClassesIsAskedForByName) {
    ASSERT_FALSE(isLoaded("libPanemoor.so")) << "the password manager's library links Panemoor";
    ASSERT_FALSE(isLoaded("libVelloway.so")) << "the password manager's library links Velloway";

    EXPECT_EQ(VXAccountIcon::monogramTitle(std::nullopt, "xn--bcher-kva.example"), "bücher.example");
    const auto record = KRTPasswordImportedCredential::initWithUser("ada", "pw", outside::URL::parse("https://a.example"), std::nullopt, "A",
                                                                    std::nullopt, 0);
    EXPECT_EQ(record->url(), "https://a.example/");
    EXPECT_EQ(KRTVorerodidDataImporter::importCredential(*record, nullptr), KRTVorerodidDataImporter::failed) << "no store: nothing saved";
    EXPECT_FALSE(isLoaded("libPanemoor.so"));
    EXPECT_FALSE(isLoaded("libVelloway.so"));

    EXPECT_TRUE(getKRTCacheClass());
    EXPECT_TRUE(isLoaded("libVelloway.so"));
    EXPECT_TRUE(getKRTSiteMetadataManagerClass());
    EXPECT_TRUE(isLoaded("libPanemoor.so"));
}

}  // namespace
