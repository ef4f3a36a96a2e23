// The reader in the browser host (`--reader`): once the page has loaded, the page is asked
// whether it holds an article; when it does, a reader view shows the article in the chosen
// theme and font, and the article's title is printed (or the reader's picture saved with
// --screenshot); a page that is no article is refused. Main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/Interface/KRTReaderFont.h"
#include "Panemoor/WebViewHelpers/Interface/KRTReaderTheme.h"

namespace lumora::browser {

// "white", "sepia", "gray" or "night" (any case); none for another name.
std::optional<KRTReaderTheme> readerThemeNamed(const std::string& name);

// What the reader page is told: the theme's page, surround, text and link colours as CSS
// colours, and the font's family and size.
outside::Value::Dictionary readerConfiguration(KRTReaderTheme theme, const KRTReaderFont& font, double size);

struct ReaderShown {
    std::shared_ptr<outside::webengine::WebView> readerView;
    std::string title;
};

// Checks the page, then builds the reader view and waits (up to `deadline`) until its reader
// page shows the whole article. A page without an article fails with a message that says so.
void openReader(const std::shared_ptr<outside::webengine::WebView>& page, KRTReaderTheme theme, std::chrono::milliseconds deadline,
                std::function<void(outside::Result<ReaderShown>)> completion);

// What `--reader` does in the host: opens the reader, brings it to the front of the page's
// window (with a window, the person reads the reader, not the page), then prints
// "Reader: <title>" or saves the reader's picture to `screenshot` first. `done` gets the reader
// view, which shows the reader for as long as it is kept; none (with the reason on stderr)
// when it could not be shown.
void showReader(const std::shared_ptr<outside::webengine::WebView>& page, KRTReaderTheme theme, const std::string& screenshot,
                std::function<void(std::shared_ptr<outside::webengine::WebView> reader)> done);

}  // namespace lumora::browser
