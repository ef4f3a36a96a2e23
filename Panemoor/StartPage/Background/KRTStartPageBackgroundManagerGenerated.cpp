// Profile backgrounds drawn from the profile's symbol and colour.
#include <map>

#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Marrowin/Support/KRTCoreProfilesConstants.h"
#include "Panemoor/BackgroundImages/KRTGeneratedProfileBackground.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"

// Looks the symbol up in a small fixed table; a symbol outside it gives no colour.
std::optional<KRTNamedColorOption> KRTStartPageBackgroundManager::presetIconColorForSymbol(const std::string& symbol) {
    // Built once, at the first call. The entries are positions in orderedProfileColorOptions, so
    // reordering that list changes the preset colours.
    static const std::map<std::string, KRTNamedColorOption> presets = [] {
        const auto& options = KRTCoreProfilesConstants::orderedProfileColorOptions();
        std::map<std::string, KRTNamedColorOption> table;
        const std::pair<const char*, std::size_t> entries[] = {
            {"person.lanyardcard.fill", 4}, {"graduationcap.fill", 1}, {"bag.fill", 14}, {"hammer.fill", 15}, {"building.2.fill", 7}};
        // A position past the end of the list leaves its symbol out of the table. With 12 options,
        // "bag.fill" at 14 and "hammer.fill" at 15 would have no preset, while the other three
        // would.
        for (const auto& [name, index] : entries)
            if (index < options.size()) {
                const auto& o = options[index];
                table[name] = KRTNamedColorOption{o.isClear, o.red, o.green, o.blue, o.alpha};
            }
        return table;
    }();
    auto it = presets.find(symbol);
    return it == presets.end() ? std::nullopt : std::optional(it->second);
}

double KRTStartPageBackgroundManager::_iconOpacityForBackgroundColor(const KRTColor& color, bool forDarkIcon) {
    return backgroundimages::iconOpacityForBackgroundColor(color, forDarkIcon);
}

KRTStartPageBackgroundManager::SymbolScale KRTStartPageBackgroundManager::_generatedImageScaleWithSymbol(const std::string& symbol) {
    return backgroundimages::generatedImageScaleWithSymbol(symbol);
}

KRTCGImage KRTStartPageBackgroundManager::_templateImageWithImage(const outside::imaging::Image& image, const KRTColor& color) {
    return backgroundimages::templateImageWithImage(image, color);
}

// Draws and writes the tile on the calling thread and calls completionHandler before returning.
// The handler gets no URL when the symbol or the identifier is empty, or when composing or writing
// the tile fails.
void KRTStartPageBackgroundManager::generateProfileSpecificBackgroundImageWithSymbol(const std::string& symbol, const std::string& profileIdentifier,
                                                                                     const std::optional<KRTNamedColorOption>& color,
                                                                                     const std::function<void(std::optional<outside::URL>)>& completionHandler) {
    std::optional<outside::URL> url;
    if (!symbol.empty() && !profileIdentifier.empty()) {
        const auto symbolImage = outside::imaging::systemSymbolImage(symbol);
        // An unknown symbol gives a zero size and, further down, two empty templates. The
        // composing step is still called with them, so its result decides whether a file is
        // written.
        const outside::imaging::Size symbolSize =
            symbolImage ? backgroundimages::generatedSymbolSize(*symbolImage, _generatedImageScaleWithSymbol(symbol)) : outside::imaging::Size{0, 0};
        const KRTColor background = backgroundimages::generatedBackgroundColor(color);
        // The two templates share one grey and differ in opacity alone, which is worked out from
        // the background colour once for each kind of icon.
        const double first = _iconOpacityForBackgroundColor(background, false), second = _iconOpacityForBackgroundColor(background, true);
        const double grey = backgroundimages::generatedSymbolGrey(color);
        KRTCGImage firstTemplate, secondTemplate;
        if (auto sized = symbolImage ? backgroundimages::generatedSymbolImage(*symbolImage, symbolSize) : nullptr) {
            firstTemplate = _templateImageWithImage(*sized, KRTColor::sRGB(grey, grey, grey, first));
            secondTemplate = _templateImageWithImage(*sized, KRTColor::sRGB(grey, grey, grey, second));
        }
        // The URL is set from the result of the write, so a tile that was composed but not stored
        // is not reported.
        if (auto tile = backgroundimages::composeGeneratedProfileTile(background, firstTemplate, secondTemplate, symbolSize))
            url = backgroundimages::writeGeneratedProfileTile(*tile, profileIdentifier);
    }
    if (completionHandler) completionHandler(url);
}
