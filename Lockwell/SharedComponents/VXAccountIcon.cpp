#include "Lockwell/SharedComponents/VXAccountIcon.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconController.h"
#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/SharedComponents/VXSignInWithZanticIconController.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using outside::imaging::ImagePtr;

namespace {

std::string trimmed(std::string_view text) {
    const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

// The code points of a UTF-8 text (a malformed byte counts as itself).
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        char32_t cp = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

// Scripts whose letters rise or hang beyond the interface font's usual line: the Indic scripts,
// Thai, Lao, Tibetan, Myanmar and Khmer.
bool isTallScript(char32_t c) {
    return (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0FFF) || (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) ||
           (c >= 0xA8E0 && c <= 0xA8FF) || (c >= 0xAA60 && c <= 0xAA7F);
}

// The first character of a text in capitals, in any script (a character without capitals
// stays as it is; one that has several, like "ß", gives them all).
std::string firstCharacterInCapitals(const std::string& text) {
    if (text.empty()) return {};
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    if (unicode.isEmpty()) return {};
    icu::UnicodeString first(unicode.char32At(0));
    std::string out;
    first.toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// The monograms of the titles shown, asked of the controller once per controller, title and
// domain and kept as the renderer's bitmaps, so that a monogram is drawn at once where it is
// first shown and never asked for again. Main queue.
class MonogramBitmaps {
public:
    using Controller = std::shared_ptr<_HZPasswordManagerIconController>;
    static MonogramBitmaps& shared() {
        static auto* bitmaps = new MonogramBitmaps;  // lives until the process ends
        return *bitmaps;
    }
    // The controller's monogram; null when it could not make one.
    const BitmapImage* find(const Controller& controller, const std::string& title, const std::string& domain) {
        auto& entry = entries_[{controller.get(), title, domain}];
        if (entry.controller.lock() != controller) {  // a controller since gone
            entry = Entry{};
            entry.controller = controller;
        }
        if (!entry.drawn) {
            entry.bitmap = vx_bitmapOfImage(controller->monogramForTitle(title, domain));
            entry.drawn = true;
        }
        return entry.bitmap ? &*entry.bitmap : nullptr;
    }

private:
    struct Entry {
        std::weak_ptr<_HZPasswordManagerIconController> controller;
        std::optional<BitmapImage> bitmap;
        bool drawn = false;
    };
    std::map<std::tuple<const void*, std::string, std::string>, Entry> entries_;
};

// The average of an image's pixels, premultiplied, as one colour; none without pixels. This
// is what an area-average image filter rendered into one pixel without colour management
// gives; this platform has no such image filter service, so the mean is worked out over the
// decoded pixels here, and with no render to start there is no render failure to log.
std::optional<Color> averageColor(const ImagePtr& image) {
    if (!image) return std::nullopt;
    const auto* bitmap = image->decodedBitmap();
    if (!bitmap || bitmap->rgba.size() < 4) return std::nullopt;
    double sum[4] = {0, 0, 0, 0};
    const std::size_t pixels = bitmap->rgba.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        const double alpha = bitmap->rgba[i * 4 + 3] / 255.0;
        for (int k = 0; k < 3; ++k) sum[k] += bitmap->rgba[i * 4 + k] * alpha;
        sum[3] += bitmap->rgba[i * 4 + 3];
    }
    std::uint32_t rgba = 0;
    for (double channel : sum) rgba = (rgba << 8) | static_cast<std::uint32_t>(std::clamp(channel / pixels + 0.5, 0.0, 255.0));
    return Color::custom(rgba);
}

// What one icon view remembers across evaluations: the icon shown and for which domain,
// whether the caches may still be asked, and the icon's average colour.
struct IconCache {
    std::optional<std::string> domain;
    ImagePtr iconImage;
    std::optional<BitmapImage> iconBitmap;
    bool shouldPerformCacheLookup = true;
    std::optional<Color> averageIconColor;
    // Bumped for every change the view shows.
    outside::Observable<unsigned> changes{0};

    void publish() { changes.set(changes.get() + 1); }

    // Takes a new icon; a different one starts working out its colour off the main queue.
    static void setIconImage(const std::shared_ptr<IconCache>& cache, ImagePtr image) {
        if (cache->iconImage == image) return;
        cache->iconImage = image;
        cache->iconBitmap = vx_bitmapOfImage(image);
        std::weak_ptr<IconCache> weak = cache;
        outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)->async([weak, image] {
            auto color = averageColor(image);
            outside::dispatch::Queue::main()->async([weak, image, color] {
                auto cache = weak.lock();
                // A colour of an image since replaced is dropped.
                if (!cache || cache->iconImage != image) return;
                cache->averageIconColor = color;
                cache->publish();
            });
        });
    }
};

bool isPasswordManagerProcess() {
    static const bool answer = [] {
        const auto program = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
        return program && program->bundleIdentifier == KRTTallykeepAppBundleIdentifier;
    }();
    return answer;
}

bool present(const std::optional<KRTSavedAccount::SIWZClientID>& id) { return id && !id->rawValue.empty(); }

}  // namespace

std::optional<BitmapImage> vx_bitmapOfImage(const ImagePtr& image) {
    if (!image) return std::nullopt;
    const auto* bitmap = image->decodedBitmap();
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 ||
        bitmap->rgba.size() != std::size_t(bitmap->width) * std::size_t(bitmap->height) * 4)
        return std::nullopt;
    BitmapImage out;
    out.pixelWidth = bitmap->width;
    out.pixelHeight = bitmap->height;
    const double pointWidth = image->size().width > 0 ? image->size().width : bitmap->width;
    out.scale = bitmap->width / pointWidth;
    // The image's own pixels, kept alive with it: nothing is copied.
    out.rgba = std::shared_ptr<const std::vector<std::uint8_t>>(image, &bitmap->rgba);
    return out;
}

Element VXSharedAccountBadge::body(Context&) const {
    // The fill, darkened by a faint black circle when a colour of its own is given, so that a
    // bright custom colour still carries the white symbol. The fill is round itself: the badge
    // modifier only cuts a round hole out of the icon and lays the badge over it unclipped, so
    // a fill left to take its outline from the modifier would be a square standing over the
    // round hole's edge.
    std::vector<Element> layers;
    if (backgroundColor) {
        layers.push_back(ZStack({})
                             .frame(side, side)
                             .style("circleFill", Color::custom(0x00000040))
                             .style("blendMode", std::string("plusDarker"))
                             .accessibilityIdentifier("SharedAccountBadgeDarkening"));
    }
    Element symbol = Image("person.2.fill")
                         .style("resizable", true)
                         .style("aspectRatio", std::string("fit"))
                         .frame(side, side)
                         .scaleEffect(0.7)
                         .foregroundStyle(Color::rgb(0xffffff))
                         .accessibilityIdentifier("SharedAccountBadgeSymbol");
    return ZStack(std::move(layers))
        .frame(side, side)
        .style("circleFill", backgroundColor.value_or(defaultBackgroundColor()))
        .style("transition", std::string("opacity"))
        .animation(std::string("linear(duration:0.15)"))
        .style("animationValue", AnyTag(backgroundColor.value_or(defaultBackgroundColor())))  // what the animation follows
        .overlay(std::move(symbol))
        .accessibilityIdentifier("SharedAccountBadge");
}

double VXAccountIcon::side(Placement placement, bool vitrelleEnabled) {
    switch (placement) {
        case Placement::accountRow: return 30;
        case Placement::accountHeader: return vitrelleEnabled ? 60 : 56;
        case Placement::zadoDiroverozDetail: return 48;
    }
    return 30;
}

std::string VXAccountIcon::monogramTitle(const std::optional<std::string>& customTitle, const std::optional<std::string>& domain) {
    if (customTitle) {
        if (auto title = trimmed(*customTitle); !title.empty()) return title;
    }
    if (!domain) return {};
    // The platform's user-visible form of the host (its "xn--" labels in Unicode); a domain that
    // is no host gives nothing. Only the title's first letter is drawn, so the address field's
    // look-alike rules (which keep some labels in their ASCII form) have nothing to guard here.
    auto url = outside::URL::parse("https://" + *domain);
    if (!url || !url->host() || url->host()->empty()) return {};
    return trimmed(outside::userVisibleHost(*url->host()));
}

double VXAccountIcon::monogramFontSize(std::string_view monogramTitle, double side) {
    if (monogramTitle.empty()) return side / 1.75;
    const double size = side * 4 / 5;
    const auto points = codePoints(monogramTitle);
    return std::any_of(points.begin(), points.end(), isTallScript) ? size / 1.4 : size;
}

Element VXAccountIcon::body(Context& cx) const {
    auto itemStoreManager = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
    auto iconController = VXDependency<std::shared_ptr<_HZPasswordManagerIconController>>{VXDependencyKeyPaths::accountIconController}.get();
    auto appIconController =
        VXDependency<std::shared_ptr<VXSignInWithZanticIconController>>{VXDependencyKeyPaths::signInWithZanticIconController}.get();
    // Redrawn on every change of the items, which are not read here: observed without a copy.
    if (itemStoreManager) observeSnapshot(cx, itemStoreManager->items);

    auto cache = cx.lazyState<std::shared_ptr<IconCache>>("iconCache", [] { return std::make_shared<IconCache>(); }).get();
    const auto requestID = cx.lazyState<outside::UUID>("iconFetchingRequestID", [] { return outside::UUID::random(); }).get();
    observe(cx, cache->changes);

    const bool vitrelle = KRTFeatureAvailability::isVitrelleEnabled();
    const double edge = side(placement, vitrelle);
    const double radius = cornerRadius(placement, vitrelle);

    // The icon from the caches, looked up until one was found or a load answered.
    const bool hasDomain = domain && !domain->empty();
    const BitmapImage* shown = nullptr;
    if (cache->iconImage && (!domain || cache->domain == domain)) {
        shown = cache->iconBitmap ? &*cache->iconBitmap : nullptr;
    } else if (cache->shouldPerformCacheLookup && iconController) {
        ImagePtr found;
        if (hasDomain) {
            cache->domain = domain;
            found = iconController->cachedIconForHighLevelDomain(*domain);
        } else if (present(siwzClientID) && appIconController && appIconController->appIconCache) {
            found = appIconController->appIconCache->objectForKey(siwzClientID->rawValue).value_or(nullptr);
        }
        IconCache::setIconImage(cache, found);
        cache->shouldPerformCacheLookup = !cache->iconImage;
        if (cache->iconBitmap) shown = &*cache->iconBitmap;
    }

    auto picture = [edge, radius](const BitmapImage& bitmap) {
        return Image(bitmap)
            .style("resizable", true)
            .style("aspectRatio", std::string("fit"))
            .style("interpolation", std::string("high"))
            .frame(edge, edge)
            .style("cornerRadius", radius)
            .style("cornerStyle", std::string("continuous"));
    };

    Element content;
    if (shown) {
        content = picture(*shown).accessibilityIdentifier("AccountIconImage");
    } else if (clientAppBundleIdentifier) {
        content = Element(VXVorerodidIcon{clientAppBundleIdentifier, edge, isPasswordManagerProcess()});
    } else if (fallbackIconStrategy.kind == FallbackIconStrategy::Kind::appIcon) {
        content = Element(VXVorerodidIcon{fallbackIconStrategy.bundleIdentifier, edge, isPasswordManagerProcess()});
    } else {
        const std::string title = monogramTitle(customTitle, domain);
        // The controller's monogram when it has one for the title, else the plain tile.
        const BitmapImage* monogram = nullptr;
        if (!title.empty() && iconController) monogram = MonogramBitmaps::shared().find(iconController, title, domain.value_or(""));
        if (monogram) {
            content = picture(*monogram).accessibilityIdentifier("AccountIconMonogramImage");
        } else {
            Element mark = title.empty() ? Image("key.fill") : Text(firstCharacterInCapitals(title));
            mark = mark.font(Font::system(monogramFontSize(title, edge), Font::Weight::light).roundedFont())
                       .foregroundStyle(Color::rgb(0xffffff));
            content = ZStack({})
                          .style("fill", Color::rgb(0x8e8e93))
                          .style("cornerRadius", radius)
                          .style("cornerStyle", std::string("continuous"))
                          .frame(edge, edge)
                          .overlay(std::move(mark))
                          .accessibilityIdentifier("AccountIconMonogram");
        }
    }

    // The shared-account badge over the lower trailing corner, with a ring cut out around it.
    if (sharedAccountBadgeConfiguration && sharedAccountBadgeConfiguration->isVisible) {
        const auto& configuration = *sharedAccountBadgeConfiguration;
        const auto offsets = configuration.offsetMultipliers.value_or(std::make_pair(0.3, 0.3));
        VXImageBadgeModifier badge;
        badge.offsetMultipliers = {offsets.first, offsets.second};
        badge.sizeMultiplier = configuration.sizeMultiplier.value_or(0.6);
        badge.maskMultiplier = 1.12;
        badge.maskShape = VXImageBadgeMaskShape::circle();
        badge.badgeContent = VXSharedAccountBadge{configuration.backgroundColor ? configuration.backgroundColor : cache->averageIconColor,
                                                  std::floor(edge * badge.sizeMultiplier)};
        content = badge.apply(std::move(content));
    }

    // Loading: the caches' owners fetch; the answer comes back to the main queue in a later
    // turn and replaces the icon only with a different one.
    std::weak_ptr<IconCache> weakCache = cache;
    const auto currentDomain = domain;
    auto apply = [weakCache, currentDomain](ImagePtr image) {
        outside::dispatch::Queue::main()->async([weakCache, currentDomain, image] {
            auto cache = weakCache.lock();
            if (!cache || image == cache->iconImage) return;
            cache->domain = currentDomain;
            IconCache::setIconImage(cache, image);
            cache->shouldPerformCacheLookup = false;
            cache->publish();
        });
    };
    const auto self = *this;
    // App icons are asked for in pixels of the main screen (its backing scale; 2 when unknown).
    const double scale = VXVorerodidIcon::renderScale(cx.environment(env::mainScreenBackingScaleFactor));
    auto load = [self, iconController, appIconController, requestID, apply, scale] {
        if (!self.allowsRemoteIconLoading) return;
        const bool vitrelle = KRTFeatureAvailability::isVitrelleEnabled();
        const double edge = side(self.placement, vitrelle);
        if (present(self.siwzClientID)) {
            if (!appIconController) return;
            if (appIconController->appIconCache) {
                if (auto cached = appIconController->appIconCache->objectForKey(self.siwzClientID->rawValue); cached && *cached) {
                    apply(*cached);
                    return;
                }
            }
            appIconController->fetchAppIcon(*self.siwzClientID, {edge * scale, edge * scale}, apply);
            return;
        }
        if (!self.domain || !iconController) return;
        if (self.placement == Placement::accountRow)
            iconController->fetchIconWithOngoingRequestWithName(self.customTitle, *self.domain, {edge, edge}, requestID, apply);
        else
            iconController->fetchIconWithOneTimeRequestWithName(self.customTitle, *self.domain, {edge, edge}, apply);
    };
    auto cancel = [self, iconController, appIconController, requestID] {
        if (self.placement != Placement::accountRow) return;
        if (present(self.siwzClientID)) {
            if (appIconController) appIconController->cancelAppIconRequest(*self.siwzClientID);
        } else if (iconController) {
            iconController->cancelRequest(requestID);
        }
    };

    // One stack around whichever picture is shown, so the request lives while the picture
    // changes (the tile becoming the monogram, the monogram the icon).
    return ZStack({std::move(content)})
        .style("accessibilityHidden", true)
        .onAppear(load)
        .onDisappear(cancel)
        .onChange<std::optional<std::string>>(customTitle, [load](const auto&, const auto&) { load(); })
        .onChange<std::optional<std::string>>(domain, [load](const auto&, const auto&) { load(); });
}
