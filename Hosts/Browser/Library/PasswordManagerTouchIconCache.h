// The password manager's touch icon cache: a KRTTouchIconCache kept under
// <cache home>/lumora/PasswordManagerTouchIcons that may fetch the accounts' sites without the
// user loading them, with the touch icon cache's class methods.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Panemoor/SiteMetadata/KRTTouchIconCache.h"

class PasswordManagerTouchIconCache {
public:
    // The cache of the user's cache home, made on first use; none (after logging why) while
    // its directory cannot be made, in which case the next call tries again.
    static std::shared_ptr<KRTTouchIconCache> sharedCache();
    static KRTColor defaultBackgroundColor() { return KRTTouchIconCache::defaultBackgroundColor(); }
    static outside::imaging::ImagePtr generateFavoritesIconForTitle(const std::optional<std::string>& title,
                                                                    const std::optional<outside::URL>& url, const KRTColor& backgroundColor,
                                                                    bool shouldRemoveGrammaticalArticles, KRTFontWeight fontWeight,
                                                                    KRTFontDesign fontDesign, double fontSize) {
        return KRTTouchIconCache::generateFavoritesIconForTitle(title, url, backgroundColor, shouldRemoveGrammaticalArticles, fontWeight,
                                                                fontDesign, fontSize);
    }
};
