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

// What `--reader` does in the host: opens the reader, then prints "Reader: <title>" or saves
// the reader's picture to `screenshot` first; false (with the reason on stderr) when it could not.
void showReader(const std::shared_ptr<outside::webengine::WebView>& page, KRTReaderTheme theme, const std::string& screenshot,
                std::function<void(bool shown)> done);

}  // namespace lumora::browser
