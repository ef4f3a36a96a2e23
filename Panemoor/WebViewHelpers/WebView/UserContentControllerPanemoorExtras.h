// The user content controllers the browser's web views share, each made once per process
// (thread-safe), and the message handler operations that fill them. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/WebEngine/UserContentController.h"

using UserContentControllerPtr = std::shared_ptr<outside::webengine::UserContentController>;

// A new controller on every call: the injection controllers' scripts, the site schema-data
// quirk, the article finder handler, the banner detector script and its handler.
UserContentControllerPtr lumora_createUserContentController();
UserContentControllerPtr lumora_defaultProfileUserContentController();
UserContentControllerPtr lumora_privateBrowsingUserContentController();
UserContentControllerPtr lumora_readerUserContentController();
UserContentControllerPtr lumora_readingListFetcherUserContentController();
UserContentControllerPtr lumora_webExtensionUserContentController();

void lumora_addArticleFinderMessageHandler(const UserContentControllerPtr& controller);
void lumora_addReaderViewMessageHandler(const UserContentControllerPtr& controller);
void lumora_addSearchEngineBannerDetectionMessageHandler(const UserContentControllerPtr& controller);
// The search engine banner detector at document start of the search engine's main frames, and
// the handler of what it posts, both in the banner detection world.
void lumora_addSearchEngineBannerDetection(const UserContentControllerPtr& controller);

// Four include patterns per search host suffix, built once.
const std::vector<std::string>& lumora_searchEngineBannerDetectorIncludePatterns();
