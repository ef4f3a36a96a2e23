// Reads a page's Schema.org postal address, telephone and name (from microdata, else from its
// first JSON-LD block) with a script evaluated in the web view's main frame, in the schema
// data extractor's own content world.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/WebView.h"

class KRTSchemaDataExtractor {
public:
    // [filtered values, all values], two dictionaries; nothing (and no error) for any other
    // result; nothing and the engine's error when the evaluation failed.
    using CompletionHandler = std::function<void(std::optional<outside::Value::Array>, std::optional<outside::Error>)>;
    static void fetchDataFromWebView(const std::shared_ptr<outside::webengine::WebView>& webView, CompletionHandler completionHandler);
};
