// Reads the icons a page declares (touch icons, favicons and the template mask icon) from the
// page's bundle in its content process: the extractor script is evaluated once in a script
// context of one frame, in the page's normal world or in a new isolated world of its own, and
// its global "MetadataExtractorJS" answers by function name.
//
// Called on the content process's main thread, with its frame. The engine answers the
// extractor script on a thread of its own, so what waits for that answer is kept under a lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/WebEngine/WebProcessPlugIn.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

class KRTMetadataExtractor : public std::enable_shared_from_this<KRTMetadataExtractor> {
public:
    // The same as with useNormalWorld false.
    explicit KRTMetadataExtractor(std::shared_ptr<const outside::webengine::WebProcessPlugInFrame> frame);
    // Keeps the frame; the page's normal world with `useNormalWorld`, else a new isolated world.
    KRTMetadataExtractor(std::shared_ptr<const outside::webengine::WebProcessPlugInFrame> frame, bool useNormalWorld);
    // Tells the script world to clear its wrappers.
    ~KRTMetadataExtractor();
    KRTMetadataExtractor(const KRTMetadataExtractor&) = delete;
    KRTMetadataExtractor& operator=(const KRTMetadataExtractor&) = delete;

    // The script as a string over the embedded bytes (no copy).
    static std::string_view metadataExtractorScriptSource();

    const std::shared_ptr<const outside::webengine::WebProcessPlugInFrame>& webProcessPlugInFrame() const { return webProcessPlugInFrame_; }
    const std::shared_ptr<outside::webengine::WebProcessPlugInScriptWorld>& webProcessPlugInScriptWorld() const {
        return webProcessPlugInScriptWorld_;
    }
    // The frame's script context of the chosen world, made on first use; the script is
    // evaluated in it once, before anything else runs there.
    const std::shared_ptr<outside::webengine::WebProcessPlugInScriptContext>& context();
    // Asks the frame for the script context of the chosen world (a new one each time).
    std::shared_ptr<outside::webengine::WebProcessPlugInScriptContext> makeContext() const;

    // Touch icon URLs, best first; only http(s) URLs.
    void zanticTouchIconURLs(std::function<void(std::vector<outside::URL>)> completion);
    // Favicon URLs, largest first; only URLs the core library accepts as favicon URLs.
    void faviconURLs(std::function<void(std::vector<outside::URL>)> completion);
    // The mask icon's URL and colour (opacity 1); none for either that the page lacks.
    void getTemplateIconURLAndColor(std::function<void(std::optional<outside::URL>, std::optional<KRTColor>)> completion);

    // The first element of the frame's document that `selector` matches, none when nothing
    // matches or the selector is not valid. The selector is passed to the context's
    // document.querySelector as data, never spliced into the script, so a page's text that
    // reaches it stays a selector.
    void firstElementForSelector(const std::string& selector,
                                 std::function<void(std::optional<outside::webengine::ElementHandle>)> completion);

    // The value of MetadataExtractorJS's function `name`, called without arguments; none when
    // the global or its property of that name is undefined.
    void _resultForInvokingFunctionWithName(const std::string& name, std::function<void(std::optional<outside::Value>)> completion);

private:
    // Runs `work` once the script was evaluated in the context.
    void afterScript(std::function<void()> work);

    std::shared_ptr<outside::webengine::WebProcessPlugInScriptWorld> webProcessPlugInScriptWorld_;
    std::shared_ptr<outside::webengine::WebProcessPlugInScriptContext> context_;
    std::shared_ptr<const outside::webengine::WebProcessPlugInFrame> webProcessPlugInFrame_;
    // The script's answer comes on the engine's thread, which need not be the caller's: whether
    // it came and the work waiting for it are read and changed under this lock only, so no
    // work is queued after the waiting list was taken.
    std::mutex scriptStateMutex_;
    bool scriptEvaluated_ = false;
    std::vector<std::function<void()>> waitingForScript_;
};
