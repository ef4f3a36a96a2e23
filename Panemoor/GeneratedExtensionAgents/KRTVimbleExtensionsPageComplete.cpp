#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsPageComplete.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

namespace {

// A directory of this user's alone: a real directory (no link), owned by this user.
bool isOwnDirectory(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The folder for one capture, made 0700 and ending in "/": "<base>/VimbleExtensionPageComplete/<UUID>/",
// where base is the given directory or else this user's runtime directory. The shared folder
// is used only when it is this user's own; one that another user made, or a link, would let
// that user read the page or make every capture fail, so a fresh private folder
// ("<base or temporary directory>/VimbleExtensionPageComplete-XXXXXX/") takes its place.
outside::Result<fs::path> privateCaptureFolder(fs::path base) {
    std::error_code error;
    if (base.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime && fs::path(runtime).is_absolute() && isOwnDirectory(runtime)) base = runtime;
    } else {
        fs::create_directories(base, error);
    }
    if (!base.empty()) {
        const auto shared = base / KRTVimbleExtensionsPageComplete::kFolderName;
        ::mkdir(shared.c_str(), 0700);
        if (isOwnDirectory(shared) && ::chmod(shared.c_str(), 0700) == 0) {
            const auto folder = shared / outside::UUID::random().uuidString();
            if (::mkdir(folder.c_str(), 0700) != 0) return outside::posixError(errno, "mkdir", folder);
            return folder / "";
        }
    }
    auto parent = base.empty() ? fs::temp_directory_path(error) : base;
    if (error) return outside::posixError(error.value(), "find the temporary directory", parent);
    std::string pattern = (parent / (std::string(KRTVimbleExtensionsPageComplete::kFolderName) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return outside::posixError(errno, "mkdtemp", pattern);
    return fs::path(pattern) / "";
}

}  // namespace

void KRTVimbleExtensionsPageComplete::capture(outside::webengine::WebView& webView,
                                              std::function<void(outside::Result<KRTVimbleExtensionsPageComplete>)> completion,
                                              fs::path temporaryDirectory) {
    KRTVimbleExtensionsPageComplete page;
    if (auto url = outside::URL::parse(webView.url())) page.pageURL = std::move(*url);
    page.viewportSize = {webView.frame().width, webView.frame().height};
    auto folder = privateCaptureFolder(std::move(temporaryDirectory));
    if (!folder) return completion(std::move(folder).error());
    page.directoryURL = std::move(*folder);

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

const outside::URL& KRTVimbleExtensionsPageComplete::placeholderPageURL() {
    static const outside::URL url = *outside::URL::parse(kPlaceholderPageURL);
    return url;
}

std::string KRTVimbleExtensionsPageComplete::domain() const {
    const auto& host = pageURL.host();
    if (!host || host->empty()) return "local html page";
    return *host;
}

void KRTVimbleExtensionsPageComplete::removeCapturedFiles() const {
    auto defaults = lumora_browserDefaults();
    if (defaults && lumora_boolForKey(*defaults, KRTDebugSaveAgentMetricsKey, false)) return;
    std::error_code ignored;
    fs::remove_all(directoryURL, ignored);
}
