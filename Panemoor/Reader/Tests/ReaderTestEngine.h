// The fake engine with two troubles a real page can have: loads of chosen addresses that never
// end (a server that never answers) and hit tests that fail (a page whose process went away);
// and with where chosen frames are shown in the view, and a count of the frame tree requests.
#pragma once

#include <map>
#include <set>
#include <string>

#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebEngineError.h"

class ReaderTestEngine : public outside::webengine::FakeEngine {
public:
    std::shared_ptr<outside::webengine::PageBackend> createPage(const outside::webengine::PageOptions& options,
                                                                std::weak_ptr<outside::webengine::PageClient> client) override {
        auto page = std::make_shared<Page>(*this, options, std::move(client));
        createdPages.push_back(page);
        return page;
    }

    std::set<std::string> stalledURLs;
    bool hitTestsFail = false;
    std::map<std::string, outside::webengine::Rect> frameRects;
    int frameTreeRequests = 0;
    std::vector<std::shared_ptr<outside::webengine::FakePage>> createdPages;

private:
    class Page : public outside::webengine::FakePage {
    public:
        Page(ReaderTestEngine& engine, outside::webengine::PageOptions options, std::weak_ptr<outside::webengine::PageClient> client)
            : FakePage(engine, std::move(options), std::move(client)), engine_(engine) {}
        void navigate(const std::string& url) override {
            if (!engine_.stalledURLs.count(url)) FakePage::navigate(url);
        }
        void elementAtPoint(double x, double y, const outside::webengine::HitTestOptions& options,
                            std::function<void(outside::Result<std::optional<outside::webengine::ElementHandle>>)> completion) override {
            if (!engine_.hitTestsFail) return FakePage::elementAtPoint(x, y, options, std::move(completion));
            completion(outside::Error::withDescription(std::string(outside::webengine::kWebEngineErrorDomain),
                                                       static_cast<std::int64_t>(outside::webengine::WebEngineError::ProcessTerminated),
                                                       "The page's process ended."));
        }

        void frames(std::function<void(outside::Result<std::vector<outside::webengine::FrameInfo>>)> completion) override {
            ++engine_.frameTreeRequests;
            FakePage::frames(std::move(completion));
        }
        void frameRect(const std::string& frameID, std::function<void(outside::Result<outside::webengine::Rect>)> completion) override {
            auto found = engine_.frameRects.find(frameID);
            if (found == engine_.frameRects.end()) return FakePage::frameRect(frameID, std::move(completion));
            completion(found->second);
        }

    private:
        ReaderTestEngine& engine_;
    };
};
