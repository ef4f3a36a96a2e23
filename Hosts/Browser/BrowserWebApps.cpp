#include "Hosts/Browser/BrowserWebApps.h"

#include <memory>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/UUID.h"
#include "Outside/Desktop/DesktopEntry.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/Velloway/WebApps/WebAppBundles.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTApplicationManifestFetcher.h"
#include "Panemoor/WebViewHelpers/WebView/KRTCookieTransferController.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

using namespace outside;
using namespace outside::webengine;
using outside::desktop::desktopEntryExecArgument;
using outside::desktop::desktopEntryValue;

namespace lumora::browser {

namespace {

constexpr const char* kWebAppErrorDomain = "com.zantic.Lumora.WebApps";
// The web apps' identifiers: this prefix and a fresh UUID, so that no site names a folder.
constexpr const char* kIdentifierPrefix = "com.zantic.Lumora.WebApp.";
// The icon of the desktop entry, drawn at this size when the chosen image is only a drawing.
constexpr int kDrawnIconPixels = 256;

Error webAppError(int code, const std::string& description) { return Error::withDescription(kWebAppErrorDomain, code, description); }

// The page's icon links, as the engine would describe them: rel token "icon" a favicon,
// "touch-icon" a touch icon, "touch-icon-precomposed" a precomposed one, with the link's
// attributes. Read in the library's own world, out of the page's scripts' reach.
constexpr const char kLinkIconsScript[] = R"JS((function() {
    const kinds = {"icon": 0, "touch-icon": 1, "touch-icon-precomposed": 2};
    const links = document.head ? Array.from(document.head.querySelectorAll("link[href][rel]")) : [];
    const found = [];
    for (const link of links) {
        const tokens = link.getAttribute("rel").toLowerCase().split(/\s+/);
        let type = -1;
        for (const token of tokens) if (token in kinds) type = Math.max(type, kinds[token]);
        if (type < 0 || !link.href) continue;
        const attributes = {};
        for (const attribute of Array.from(link.attributes)) attributes[attribute.name] = attribute.value;
        found.push({"url": link.href, "type": type, "attributes": attributes});
    }
    return found;
})())JS";

std::vector<LinkIconParameters> linkIconParameters(const Result<Value>& found) {
    std::vector<LinkIconParameters> links;
    const Value::Array* entries = found ? found->asArray() : nullptr;
    if (!entries) return links;
    for (const auto& entry : *entries) {
        const Value* url = entry.find("url");
        const Value* type = entry.find("type");
        auto parsed = url && url->asString() ? URL::parse(*url->asString()) : std::nullopt;
        if (!parsed || !type || !type->asInt64()) continue;
        LinkIconParameters link{*parsed, *type->asInt64(), {}};
        if (const Value* attributes = entry.find("attributes"); attributes && attributes->asDictionary())
            for (const auto& [name, value] : *attributes->asDictionary())
                if (value.asString()) link.attributes[name] = *value.asString();
        links.push_back(std::move(link));
    }
    return links;
}

// The page's manifest with its icons downloaded and chosen. Without one the answer is none, or,
// when `orOfThePage`, a manifest of the page's title (its host when untitled) and its address.
void manifestWithImages(const WebViewPtr& view, bool orOfThePage, std::function<void(ApplicationManifestPtr)> completion) {
    auto fetcher = std::make_shared<KRTApplicationManifestFetcher>(view);
    std::weak_ptr<WebView> page = view;
    fetcher->getApplicationManifest([fetcher, page, orOfThePage, completion](ApplicationManifestPtr fetched) mutable {
        auto view = page.lock();
        if (!view) return completion(nullptr);
        view->evaluateJavaScript("document.title", std::nullopt, nullptr, [page, fetched, orOfThePage, completion](Result<Value> title) mutable {
            auto view = page.lock();
            auto address = view ? URL::parse(view->url()) : std::nullopt;
            ApplicationManifestPtr manifest = fetched;
            if (!manifest && address && orOfThePage) {
                std::string name = title && title->asString() ? *title->asString() : std::string();
                if (name.empty()) name = address->host().value_or(address->absoluteString());
                manifest = lumora_manifestWithName(name, *address);
            }
            if (!manifest || !view) return completion(manifest);
            view->evaluateJavaScript(kLinkIconsScript, std::nullopt, lumora_sharedUIContentWorld(),
                                     [page, manifest, completion](Result<Value> found) mutable {
                                         KRTApplicationManifestFetcher::downloadImagesForManifest(manifest, linkIconParameters(found), page.lock(),
                                                                                                  std::move(completion));
                                     });
        });
    });
}

// The chosen image as PNG: its largest bitmap, or the drawing drawn at a usual icon size.
std::optional<Data> iconPNG(ApplicationManifest& manifest) {
    auto image = lumora_largestSizedBitmapImageOrSVGFromImages(lumora_images(manifest));
    if (!image) return std::nullopt;
    if (!lumora_isSVGImage(*image))
        if (const auto* bitmap = image->decodedBitmap()) return imaging::encodePNG(*bitmap);
    auto drawn = image->render(kDrawnIconPixels, kDrawnIconPixels);
    return drawn ? imaging::encodePNG(imaging::unpremultiplied(*drawn)) : std::nullopt;
}

// The running web app's icon replaced by the manifest's chosen image, inside an update of its
// bundle; an icon that cannot be made leaves the old one.
void replaceWebAppIcon(ApplicationManifest& manifest) {
    auto bundle = lumora_templateApplicationBundlePath();
    auto png = iconPNG(manifest);
    if (!bundle || !png || !lumora_updateTemplateApplicationBundle()) return;
    const auto resources = *bundle / "Contents" / "Resources";
    if (createDirectories(resources, 0755)) (void)writeFileAtomically(resources / "AppIcon.png", *png, 0644);
    lumora_finalizeTemplateApplicationBundle();
}

std::string desktopEntry(const std::string& name, const std::filesystem::path& program, const std::filesystem::path& bundle,
                         const std::optional<std::filesystem::path>& icon, const std::optional<std::string>& category) {
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
    entry += "Name=" + desktopEntryValue(name) + "\n";
    entry += "Exec=" + desktopEntryExecArgument(program.string()) + " --web-app " + desktopEntryExecArgument(bundle.string()) + "\n";
    if (icon) entry += "Icon=" + desktopEntryValue(icon->string()) + "\n";
    entry += "Terminal=false\n";
    // The category types are main categories of the shipped table, never a site's text.
    if (category) entry += "Categories=" + desktopEntryValue(*category) + ";\n";
    return entry;
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

Result<WebAppPlaces> WebAppPlaces::user() {
    auto applications = lumora_userApplicationsDirectoryURL(true);
    if (!applications) return applications.error();
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return posixError(error.value(), "readlink", "/proc/self/exe");
    return WebAppPlaces{*applications, xdg::dataHome() / "applications", program};
}

Result<WebAppInstallation> writeWebApp(ApplicationManifest& manifest, const WebAppPlaces& places) {
    auto name = lumora_name(manifest);
    if (!name) name = lumora_startURL(manifest).host().value_or(lumora_startURL(manifest).absoluteString());
    const std::string identifier = kIdentifierPrefix + UUID::random().uuidString();
    const auto bundle = places.applications / identifier;
    // Made whole beside its place and moved there at once: the Applications folder never holds
    // half a bundle under the identifier.
    const auto making = places.applications / ("." + identifier + ".making");
    removeQuietly(making);
    Value::Dictionary info{{"CFBundleIdentifier", Value(identifier)},
                           {"CFBundleName", Value(*name)},
                           {KRTWevApplicationManifestRootLevelKey, lumora_dictionaryRepresentation(manifest)}};
    if (const auto& url = manifest.manifestURL()) info[KRTWevApplicationManifestURLRootLevelKey] = Value(url->absoluteString());
    if (auto kind = lumora_iconKind(manifest)) info[KRTWevApplicationManifestIconKindRootLevelKey] = Value(*kind);
    auto category = lumora_applicationCategoryType(manifest);
    if (category) info[KRTDesqBundleLSApplicationCategoryTypeKey] = Value(*category);
    auto plist = plist::encode(Value(std::move(info)), plist::Format::XML);
    if (!plist) return plist.error();
    std::optional<std::filesystem::path> icon;
    Status made = createDirectories(making / "Contents" / "Resources", 0755);
    if (made) made = writeFileAtomically(making / "Contents" / "Info.plist", *plist, 0644);
    if (made)
        if (auto png = iconPNG(manifest)) {
            made = writeFileAtomically(making / "Contents" / "Resources" / "AppIcon.png", *png, 0644);
            icon = bundle / "Contents" / "Resources" / "AppIcon.png";
        }
    if (made) {
        std::error_code moved;
        std::filesystem::rename(making, bundle, moved);
        if (moved) made = posixError(moved.value(), "rename", bundle);
    }
    if (!made) {
        removeQuietly(making);
        return made.error();
    }
    const auto entryPath = places.desktopEntries / (identifier + ".desktop");
    const std::string entry = desktopEntry(*name, places.program, bundle, icon, category);
    Status written = createDirectories(places.desktopEntries, 0755);
    if (written) written = writeFileAtomically(entryPath, std::span(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size()), 0644);
    if (!written) {
        removeQuietly(bundle);
        return written.error();
    }
    return WebAppInstallation{identifier, *name, bundle, entryPath};
}

void addPageAsWebApp(const WebViewPtr& view, const WebAppPlaces& places, std::function<void(Result<WebAppInstallation>)> completion) {
    std::weak_ptr<WebView> page = view;
    manifestWithImages(view, true, [page, places, completion](ApplicationManifestPtr manifest) {
        if (!manifest) return completion(webAppError(1, "The page has no address to make a web app of."));
        auto added = std::make_shared<Result<WebAppInstallation>>(writeWebApp(*manifest, places));
        auto view = page.lock();
        auto staging = *added && view ? lumora_stagedCookiesDirectoryForWebApp((*added)->identifier) : std::nullopt;
        if (!staging) return completion(std::move(*added));
        // The web app starts signed in where the page was: the site's cookies wait in its
        // staging folder until its store is first made. A site whose cookies are not copied
        // (or a copy that fails) still gets its web app.
        KRTCookieTransferController::sharedController()->copyCookiesFromWebView(view, *staging, [added, completion](bool) {
            dispatch::Queue::main()->async([added, completion] { completion(std::move(*added)); });
        });
    });
}

void updateWebAppManifestFromPage(const WebViewPtr& view, std::function<void(bool)> completion) {
    // A page that no longer links a manifest leaves the stored one as it is.
    manifestWithImages(view, false, [completion](ApplicationManifestPtr manifest) {
        const bool written = lumora_persistUpdatedManifestIfNeeded(manifest);
        // The bundle's icon is the one the written manifest's icon kind names.
        if (written) replaceWebAppIcon(*manifest);
        completion(written);
    });
}

}  // namespace lumora::browser
