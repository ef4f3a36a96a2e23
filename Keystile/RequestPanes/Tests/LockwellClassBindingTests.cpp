// Binding the password manager library's classes by name: found once and kept, and the process
// answers why when the library or the class is missing. (The pane tests of this program bind
// the header class themselves; these use the panel's class name, which nothing here registers.)
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Keystile/RequestPanes/HZLockwellClassBinding.h"
#include "Outside/Base/RuntimeClasses.h"

namespace {

struct PanelClass {
    int marker = 7;
};

TEST(LockwellClassBinding, AMissingLibraryOrClassIsAnErrorSayingWhyAndTheProcessGoesOn) {
    HZLockwellBindingSite noLibrary;
    auto missingLibrary = HZBindLockwellClass(noLibrary, "VXAuthorizationViewController", "bind", "HZAuthorizationServiceViewController",
                                              "/nowhere/libLockwell.so");
    ASSERT_FALSE(missingLibrary.ok());
    EXPECT_EQ(missingLibrary.error().domain, HZRuntimeLoadingErrorDomain);
    EXPECT_NE(missingLibrary.error().localizedDescription().find("/nowhere/libLockwell.so"), std::string::npos);
    // A library that is there but has no such class: libc stands in for it.
    HZLockwellBindingSite noClass;
    auto missingClass = HZBindLockwellClass(noClass, "VXAuthorizationViewController", "bind", "HZAuthorizationServiceViewController", "libc.so.6");
    ASSERT_FALSE(missingClass.ok());
    EXPECT_EQ(missingClass.error().localizedDescription(), "Unable to find class VXAuthorizationViewController");
    EXPECT_EQ(noClass.cachedClass, nullptr);
}

TEST(LockwellClassBinding, AClassIsFoundOnceAndKeptWithoutLoadingAgain) {
    static const PanelClass header;
    outside::runtime::ClassRegistrar registrar("VXAuthorizationViewController", &header);
    HZLockwellBindingSite site;
    EXPECT_EQ(*HZBindLockwellClass(site, "VXAuthorizationViewController", "bind", "file", "libc.so.6"), &header);
    EXPECT_NE(site.libraryHandle, nullptr);
    // Neither loaded nor looked up again: a second panel works even with no library to load.
    outside::runtime::unregisterClass("VXAuthorizationViewController");
    EXPECT_EQ(*HZBindLockwellClass(site, "VXAuthorizationViewController", "bind", "file", "/nowhere/libLockwell.so"), &header);
    EXPECT_EQ(static_cast<const PanelClass*>(site.cachedClass)->marker, 7);
}

TEST(LockwellClassBinding, TheExchangeViewControllerIsFoundOnlyAmongLoadedClasses) {
    EXPECT_EQ(HZCredentialExchangeViewControllerClass(), nullptr);
    static const int exchange = 0;
    outside::runtime::ClassRegistrar registrar("VXCredentialExchangeViewController", &exchange);
    EXPECT_EQ(HZCredentialExchangeViewControllerClass(), &exchange);
    EXPECT_EQ(HZLockwellLibraryPath().filename(), "libLockwell.so");
}

}  // namespace
