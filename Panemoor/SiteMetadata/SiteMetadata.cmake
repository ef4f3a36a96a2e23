# What the site metadata sources need beyond the library's own dependencies: Qt's image,
# hashing and text decoding classes, FreeType and fontconfig for monogram letters, gumbo for pages.
find_package(Qt6 REQUIRED COMPONENTS Core Gui)
pkg_check_modules(SITE_METADATA_DEPS REQUIRED IMPORTED_TARGET freetype2 fontconfig gumbo)
target_link_libraries(Panemoor PRIVATE Qt6::Core Qt6::Gui PkgConfig::SITE_METADATA_DEPS)
# The monogram tests read the set of tall characters with fontconfig.
if(TARGET PanemoorTests)
  target_link_libraries(PanemoorTests PRIVATE PkgConfig::SITE_METADATA_DEPS)
endif()
