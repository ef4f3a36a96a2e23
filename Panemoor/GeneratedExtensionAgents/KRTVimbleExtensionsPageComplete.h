// A captured copy of the page the person is looking at: the page saved with its subresources
// into a folder of its own under the temporary directory ("VimbleExtensionPageComplete/<UUID>"),
// with the address, title and viewport size it had. Generated extensions are tried on this copy
// offline, and the agents describe it to the model.
//
// A value; the folder stays until removeCapturedFiles(). capture() runs on the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/WebEngine/WebView.h"

struct KRTVimbleExtensionsPageComplete {
    // The address used when the view shows no page (or one that is no address).
    static constexpr std::string_view kPlaceholderPageURL = "https://example.com/";
    static constexpr std::string_view kPlaceholderPageTitle = "Example Domain";
    static constexpr std::string_view kFolderName = "VimbleExtensionPageComplete";
    static const outside::URL& placeholderPageURL();

    std::filesystem::path directoryURL;
    outside::URL pageURL = placeholderPageURL();
    std::string pageTitle;
    // The view's bounds size, in points.
    outside::imaging::Size viewportSize;

    // Saves the view's current page into a new folder. On failure the folder is removed and the
    // save's error is answered. `temporaryDirectory`: where the folder goes (this user's runtime
    // directory when empty; a fresh private folder when that is missing or the shared folder
    // there is not this user's). The completion runs on the main queue.
    static void capture(outside::webengine::WebView& webView, std::function<void(outside::Result<KRTVimbleExtensionsPageComplete>)> completion,
                        std::filesystem::path temporaryDirectory = {});

    // The page's host, or "local html page" for a page without one.
    std::string domain() const;

    // Removes the folder, unless KRTDebugSaveAgentMetricsKey keeps it for inspection. Never fails.
    void removeCapturedFiles() const;
};
