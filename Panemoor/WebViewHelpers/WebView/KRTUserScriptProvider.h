// The source of an injection controller's user scripts: asked for the scripts of one content
// world. The base has none; subclasses say which.
#pragma once

#include <vector>

#include "Outside/WebEngine/UserScript.h"

class KRTUserScriptProvider {
public:
    virtual ~KRTUserScriptProvider() = default;
    virtual std::vector<outside::webengine::UserScript> userScriptsInContentWorld(const outside::webengine::ContentWorldPtr& world);
};
