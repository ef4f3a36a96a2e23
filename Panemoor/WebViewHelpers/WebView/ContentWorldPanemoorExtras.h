// The library's named content worlds: its scripts run there, out of sight of the page's own
// scripts and of each other. Each is made once per process (thread-safe) and never inspectable.
#pragma once

#include <string>

#include "Outside/WebEngine/ContentWorld.h"

outside::webengine::ContentWorldPtr lumora_sharedUIContentWorld();
outside::webengine::ContentWorldPtr lumora_readerArticleFinderContentWorld();
outside::webengine::ContentWorldPtr lumora_readerViewContentWorld();
outside::webengine::ContentWorldPtr lumora_sharingLinkExtractorContentWorld();
outside::webengine::ContentWorldPtr lumora_schemaDataExtractorContentWorld();
outside::webengine::ContentWorldPtr lumora_searchEngineBannerDetectionContentWorld();

const std::string& lumora_readerArticleFinderContentWorldIdentifier();
const std::string& lumora_readerViewContentWorldIdentifier();
const std::string& lumora_searchEngineBannerDetectionContentWorldIdentifier();
