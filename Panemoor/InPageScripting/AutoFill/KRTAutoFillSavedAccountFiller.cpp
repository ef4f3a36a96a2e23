/*
 * Finds the sign-in forms of a web view, looks up the saved accounts that suit a frame, and fills
 * a chosen account into a form. signInForms ties each form to its frame and to the mark of the
 * document it was read from; fill takes that record back and checks the frame again before handing
 * values to the controller. Matching is by site and may offer accounts of related hosts, while
 * filling compares scheme, host and port. The page work is asynchronous, so callbacks hold the web
 * view weakly and lock it again at each step.
 */
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillSavedAccountFiller.h"

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/URL.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/WebEngine/WebView.h"

using namespace outside;
using namespace outside::webengine;

namespace {

const log::Handle& fillLog() {
    static const log::Handle handle("com.zantic.Panemoor", "AutoFill");
    return handle;
}

Error fillError(KRTAutoFillInjectionError code) {
    return Error(std::string(KRTAutoFillJavaScriptInjectionControllerErrorDomain), static_cast<std::int64_t>(code));
}

// -1 means the scheme has no known default port.
int defaultPortOf(std::string_view scheme) { return scheme == "http" ? 80 : scheme == "https" ? 443 : -1; }

// A frame's document, as its origin says: scheme, host and port, lower-case.
struct FrameOrigin {
    std::string scheme, host;
    // Stays -1 only while the origin is being built: frameOriginOf returns none when it finds no
    // port.
    int port = -1;
};

std::optional<FrameOrigin> frameOriginOf(const FrameInfo& frame) {
    // The security origin takes precedence over the address, which serves only when the origin is
    // empty.
    auto url = URL::parse(frame.securityOrigin.empty() ? frame.url : frame.securityOrigin);
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    // Lower-cased here so that later comparisons can use plain equality.
    FrameOrigin origin{asciiLowercase(url->scheme()), asciiLowercase(*url->host()), -1};
    if (auto port = url->effectivePort()) origin.port = *port;
    else origin.port = defaultPortOf(origin.scheme);
    if (origin.port < 0) return std::nullopt;
    return origin;
}

// The origin of one of the account's protection spaces that is the frame's origin.
std::optional<std::string> credentialOriginFor(const KRTSavedAccount& account, const FrameOrigin& origin) {
    for (const auto& space : account.protectionSpaces()) {
        const std::string protocol = asciiLowercase(space.protocol);
        // A stored port of 0 stands for the scheme's default, so an https space with port 0
        // matches a frame on 443. With an unknown scheme it becomes -1, which equals no frame's
        // port.
        const int port = space.port == 0 ? defaultPortOf(protocol) : space.port;
        if (protocol != origin.scheme || asciiLowercase(space.host) != origin.host || port != origin.port) continue;
        std::string text = origin.scheme + "://" + origin.host;
        if (port != defaultPortOf(protocol)) text += ":" + std::to_string(port);
        return text;
    }
    return std::nullopt;
}

}  // namespace

KRTAutoFillSavedAccountFiller::KRTAutoFillSavedAccountFiller(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller,
                                                             std::shared_ptr<KRTSavedAccountStore> store,
                                                             std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomains)
    : controller_(std::move(controller)), store_(std::move(store)), associatedDomains_(std::move(associatedDomains)) {}

std::vector<KRTSavedAccountMatch> KRTAutoFillSavedAccountFiller::matchesForFrame(const FrameInfo& frame) const {
    auto url = URL::parse(frame.url);
    // An unreadable address or a null store gives an empty list, not an error.
    if (!url || !store_) return {};
    const KRTSavedAccountMatchCriteria criteria(*url,
                                                KRTSavedAccountMatchOptionExactHost | KRTSavedAccountMatchOptionSameHighLevelDomain |
                                                    KRTSavedAccountMatchOptionAssociatedDomains,
                                                KRTStringQuery::queryThatMatchesEverything(), associatedDomains_, std::nullopt);
    auto matches = store_->savedAccountsMatchingCriteria(criteria).matchesForPasswordAutoFill();
    // The frame's own host on another scheme or port is another service (an address such as
    // 127.0.0.1 is its own high-level domain): its accounts are never offered, as they are
    // never filled. Other hosts of the site stay.
    const auto origin = frameOriginOf(frame);
    std::erase_if(matches, [&](const KRTSavedAccountMatch& m) {
        if (m.savedAccount->userIsNeverSaveMarker()) return true;
        return origin && asciiLowercase(m.matchedSite) == origin->host && !credentialOriginFor(*m.savedAccount, *origin);
    });
    return matches;
}

std::optional<std::string> KRTAutoFillSavedAccountFiller::credentialOriginForFrame(const KRTSavedAccount& account, const FrameInfo& frame) {
    auto origin = frameOriginOf(frame);
    if (!origin) return std::nullopt;
    return credentialOriginFor(account, *origin);
}

std::optional<std::string> KRTAutoFillSavedAccountFiller::originOfFrame(const FrameInfo& frame) {
    auto origin = frameOriginOf(frame);
    // frameOriginOf also accepts other schemes when they carry a port, so the scheme is checked
    // here.
    if (!origin || (origin->scheme != "http" && origin->scheme != "https")) return std::nullopt;
    std::string text = origin->scheme + "://" + origin->host;
    if (origin->port != defaultPortOf(origin->scheme)) text += ":" + std::to_string(origin->port);
    return text;
}

void KRTAutoFillSavedAccountFiller::signInForms(const WebViewPtr& webView, std::function<void(std::vector<SignInForm>)> completion) {
    // Shared by the callbacks of all steps, which add to it until the walk ends.
    auto found = std::make_shared<std::vector<SignInForm>>();
    auto controller = controller_;
    std::weak_ptr<WebView> weakView = webView;
    webView->frames([found, controller, weakView, completion = std::move(completion)](Result<std::vector<FrameInfo>> frames) {
        if (!frames) return completion({});
        // One frame after the other: its document's mark, its forms, then the mark again, so
        // forms of a document that was replaced meanwhile are never kept.
        auto list = std::make_shared<std::vector<FrameInfo>>(std::move(*frames));
        // The step holds a pointer to itself so that it outlives the asynchronous calls between
        // frames. Every path must call it again or end the walk, otherwise `completion` never runs
        // and the cycle stays.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [found, controller, weakView, list, next, completion](std::size_t index) {
            auto view = weakView.lock();
            // A view that has gone ends the walk early, and the forms found so far are still
            // delivered.
            if (!view || index >= list->size()) {
                completion(std::move(*found));
                *next = nullptr;  // break the cycle
                return;
            }
            const FrameInfo frame = (*list)[index];
            controller->documentMark(frame, view, [=](Result<std::string> before) {
                auto view = weakView.lock();
                // A failure costs just this frame. A lost view goes the same way, and the check at
                // the top of the next step ends the walk.
                if (!before || !view) return (*next)(index + 1);
                controller->metadataForFormInFrame(frame, view, KRTFormMetadataRequestType::Normal, [=](Result<std::vector<KRTFormMetadata>> forms) {
                    auto view = weakView.lock();
                    if (!forms || !view) return (*next)(index + 1);
                    controller->documentMark(frame, view, [=](Result<std::string> after) {
                        // Equal marks before and after mean the forms belong to the marked
                        // document. That mark is stored with each form, and fill passes it on.
                        if (after && *after == *before) {
                            for (const auto& form : *forms)
                                if (form.passwordElementID) found->push_back(SignInForm{frame, form, *before});
                        }
                        (*next)(index + 1);
                    });
                });
            });
        };
        (*next)(0);
    });
}

void KRTAutoFillSavedAccountFiller::fill(const WebViewPtr& webView, const SignInForm& target, const KRTSavedAccountPtr& account,
                                         std::function<void(Result<KRTAutoFillFillResult>)> completion,
                                         const std::optional<std::string>& confirmedOrigin) {
    // Checked before any page work; `completion` is then called before fill returns.
    if (!account || !account->password() || account->password()->empty() || !target.form.passwordElementID)
        return completion(fillError(KRTAutoFillInjectionError::NoResult));
    // The origin the frame must have, now and when the values go in.
    auto originNow = [account, confirmedOrigin](const FrameInfo& frame) -> std::optional<std::string> {
        // Without a confirmed origin, one of the account's spaces must match the frame. With one,
        // the account's spaces are not consulted, and a frame without a web origin gives none.
        if (!confirmedOrigin) return credentialOriginForFrame(*account, frame);
        auto origin = originOfFrame(frame);
        return origin == confirmedOrigin ? origin : std::nullopt;
    };
    const auto origin = originNow(target.frame);
    if (!origin) {
        fillLog().error("Refused to fill an account into a frame of another origin");
        return completion(fillError(KRTAutoFillInjectionError::CrossOriginFrame));
    }
    Value::Dictionary values;
    // A missing or empty user name is left out of the values, and the password is filled alone.
    if (target.form.usernameElementID && account->user() && !account->user()->empty()) values[*target.form.usernameElementID] = Value(*account->user());
    values[*target.form.passwordElementID] = Value(*account->password());
    KRTAutoFillJavaScriptInjectionController::FillOptions options;
    // Lets the controller tie the fill to the document signInForms read, not just to the frame.
    options.documentMark = target.documentMark;
    options.onlyShownControls = true;

    auto controller = controller_;
    std::weak_ptr<WebView> weakView = webView;
    auto refuse = [completion](KRTAutoFillInjectionError code, const char* why) {
        fillLog().error("Refused to fill an account: {}", {log::Pub(why)});
        completion(fillError(code));
    };
    // The frame as the engine knows it now: the same document, still of the account's origin.
    webView->frames([=, values = std::move(values)](Result<std::vector<FrameInfo>> frames) {
        auto view = weakView.lock();
        if (!frames || !view) return refuse(KRTAutoFillInjectionError::FrameChanged, "the page is gone");
        // The target holds a snapshot of the frame, so the current one is looked up by its
        // identifier.
        const FrameInfo* current = nullptr;
        for (const auto& frame : *frames)
            if (frame.frameID == target.frame.frameID) current = &frame;
        if (!current) return refuse(KRTAutoFillInjectionError::FrameChanged, "the frame is gone");
        // Compared only when both sides have an identifier; otherwise the document mark passed in
        // the options is what remains.
        if (current->documentIdentifier && target.frame.documentIdentifier && current->documentIdentifier != target.frame.documentIdentifier)
            return refuse(KRTAutoFillInjectionError::FrameChanged, "the frame shows another document");
        // Must equal the origin found at the start: a frame that moved from one of the account's
        // sites to another is refused too.
        if (originNow(*current) != origin)
            return refuse(KRTAutoFillInjectionError::CrossOriginFrame, "the frame's origin changed");
        // Copies the frame, because `current` points into a list that is gone by the time
        // frameRect answers.
        auto fillNow = [=, frame = *current] {
            auto view = weakView.lock();
            if (!view) return refuse(KRTAutoFillInjectionError::FrameChanged, "the page is gone");
            controller->autoFillFormWithValues(frame, view, *origin, values, options, completion);
        };
        // The main frame has no frame element around it, so the size test does not apply.
        if (current->isMainFrame) return fillNow();
        // A child frame must itself be shown: a frame element without a box, or one too small
        // to see, holds fields nobody sees.
        view->frameRect(current->frameID, [=](Result<Rect> rect) {
            // Both sides must be at least 4: a frame of 200 by 3 is refused, and so is one whose
            // rectangle cannot be read.
            if (!rect || rect->width < 4 || rect->height < 4) return refuse(KRTAutoFillInjectionError::ControlNotShown, "the frame is not shown");
            fillNow();
        });
    });
}
