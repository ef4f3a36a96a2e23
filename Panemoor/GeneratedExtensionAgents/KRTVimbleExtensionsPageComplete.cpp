#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsPageComplete.h"

#include <system_error>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

namespace fs = std::filesystem;
using outside::webengine::ContentWorld;

void KRTVimbleExtensionsPageComplete::capture(outside::webengine::WebView& webView,
                                              std::function<void(outside::Result<KRTVimbleExtensionsPageComplete>)> completion,
                                              fs::path temporaryDirectory) {
    KRTVimbleExtensionsPageComplete page;
    page.pageURL = webView.url().empty() ? std::string(kPlaceholderPageURL) : webView.url();
    page.viewportWidth = webView.frame().width;
    page.viewportHeight = webView.frame().height;
    std::error_code ignored;
    if (temporaryDirectory.empty()) temporaryDirectory = fs::temp_directory_path(ignored);
    page.directoryURL = temporaryDirectory / kFolderName / outside::UUID::random().uuidString() / "";
    // The copy holds what the person was looking at: only this user may open its folders.
    const auto parent = temporaryDirectory / kFolderName;
    std::error_code made;
    fs::create_directories(temporaryDirectory, made);
    if (fs::create_directory(parent, made)) fs::permissions(parent, fs::perms::owner_all, made);
    made.clear();
    if (!fs::create_directory(page.directoryURL.parent_path(), made) || made) {
        if (!made) made = std::make_error_code(std::errc::file_exists);
        return completion(outside::posixError(made.value(), "mkdir", page.directoryURL));
    }
    fs::permissions(page.directoryURL.parent_path(), fs::perms::owner_all, made);

    auto view = webView.shared_from_this();
    // The title is read in the client's own world, out of the page scripts' reach.
    webView.evaluateJavaScript("document.title", std::nullopt, ContentWorld::defaultClientWorld(),
                               [view, page, completion = std::move(completion)](outside::Result<outside::Value> title) mutable {
        const std::string* text = title ? title->asString() : nullptr;
        page.pageTitle = text && !text->empty() ? *text : std::string(kPlaceholderPageTitle);
        lumora_saveWebpageCompleteToURL(*view, page.directoryURL, 0, 0,
                                        [page, completion = std::move(completion)](std::optional<KRTPageCollectionMetadata>,
                                                                                   std::optional<outside::Error> error) {
            if (error) {
                std::error_code ignored;
                fs::remove_all(page.directoryURL, ignored);
                return completion(std::move(*error));
            }
            completion(page);
        });
    });
}

std::string KRTVimbleExtensionsPageComplete::domain() const {
    auto url = outside::URL::parse(pageURL);
    if (!url || !url->host() || url->host()->empty()) return "local html page";
    return *url->host();
}

void KRTVimbleExtensionsPageComplete::removeCapturedFiles() const {
    auto defaults = lumora_browserDefaults();
    if (defaults && lumora_boolForKey(*defaults, KRTDebugSaveAgentMetricsKey, false)) return;
    std::error_code ignored;
    fs::remove_all(directoryURL, ignored);
}
