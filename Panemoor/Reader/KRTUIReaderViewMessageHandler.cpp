/*
 * Connects reader pages with the web views their articles come from. Script messages are checked,
 * matched to a registration and, where the feature asks for it, held until the article's content
 * frame is prepared; then runCommand carries them out and replies once. In the other direction,
 * the update methods run small scripts in the reader page and only log what fails. Both directions
 * meet in the registration map, so setArticleWebView has to be called before a reader page's
 * messages can be answered with anything but an error.
 */
#include "Panemoor/Reader/KRTUIReaderViewMessageHandler.h"

#include <regex>
#include <set>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Panemoor/Reader/KRTReaderArticleSanitizer.h"
#include "Panemoor/Reader/KRTUIArticleFinder.h"
#include "Panemoor/Reader/WebViewReaderExtras.h"
#include "Outside/Marrowin/Support/KRTReaderSignposter.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

using outside::Result;
using outside::Value;
using outside::log::Hashed;
using outside::log::Pub;
using outside::webengine::WebView;

namespace {

// Failures made here share one domain and code 0, so only the text tells them apart.
outside::Error failure(const std::string& text) { return outside::Error::withDescription("LumoraReaderView", 0, text); }

// The result points into the given dictionary and is good only as long as that dictionary lives
// unchanged.
const Value* member(const Value::Dictionary& body, std::string_view key) {
    auto found = body.find(key);
    return found == body.end() ? nullptr : &found->second;
}

// Null both for an absent key and for a value of another type, so a numeric "command" is reported
// as missing.
const std::string* stringMember(const Value::Dictionary& body, std::string_view key) {
    auto value = member(body, key);
    return value ? value->asString() : nullptr;
}

// The script functions are named in the code that calls them, so only a plain name passes.
bool isFunctionName(const std::string& name) {
    // The whole name has to match: "baseURI" passes, while "a.b", "f()" and an empty name do not.
    static const std::regex identifier("[A-Za-z_$][A-Za-z0-9_$]*");
    return std::regex_match(name, identifier);
}

}  // namespace

// The static pointer keeps the handler alive for the rest of the process, which the callbacks
// capturing a bare this rely on.
std::shared_ptr<KRTUIReaderViewMessageHandler> KRTUIReaderViewMessageHandler::sharedInstance() {
    static const auto handler = std::make_shared<KRTUIReaderViewMessageHandler>();
    return handler;
}

// An entry holds its article web view and context strongly, so the entry of a reader view that is
// gone would keep them alive until it is erased here.
void KRTUIReaderViewMessageHandler::pruneRegistrations() {
    std::erase_if(readerViewToArticleViewMap_, [](const auto& entry) { return entry.second.readerView.expired(); });
}

void KRTUIReaderViewMessageHandler::setArticleWebView(WebViewPtr articleWebView, std::shared_ptr<KRTUIReaderViewContext> context,
                                                      std::weak_ptr<KRTUIReaderViewDelegate> delegate, const WebViewPtr& readerView) {
    pruneRegistrations();
    // Registering the same reader view again replaces its whole entry. The frame starts out empty,
    // so a new article does not inherit the frame chosen for the previous one.
    readerViewToArticleViewMap_.insert_or_assign(readerView.get(),
                                                 Entry{readerView, {std::move(articleWebView), std::move(context), std::move(delegate), std::nullopt}});
}

// The map is keyed by address, and a new view may get the address of a destroyed one; the expiry
// test keeps it from picking up the old entry. The returned pointer lasts only until that entry is
// erased, so look it up again after an asynchronous step instead of keeping it.
ArticleViewAndFrameInfoPair* KRTUIReaderViewMessageHandler::registration(const WebView& readerView) {
    auto found = readerViewToArticleViewMap_.find(&readerView);
    if (found == readerViewToArticleViewMap_.end() || found->second.readerView.expired()) return nullptr;
    return &found->second.pair;
}

void KRTUIReaderViewMessageHandler::didReceiveScriptMessage(const outside::webengine::ScriptMessage& message, outside::webengine::ScriptReply reply) {
    // The delivering call only starts the handling; every answer comes from the main queue after it.
    outside::dispatch::Queue::main()->async([handler = sharedInstance(), message, reply = std::move(reply)] {
        // The handling goes to the shared instance, because that is where the registrations are.
        handler->handleMessage(message, [reply](Answer answer) { reply(std::move(answer)); });
    });
}

// Goes from the cheapest check to the costliest, each failure answering at once. An unknown
// command is refused before any frame is prepared, so it has no effect on the article page.
void KRTUIReaderViewMessageHandler::handleMessage(const outside::webengine::ScriptMessage& message, std::function<void(Answer)> completion) {
    auto readerView = message.webView.lock();
    if (!readerView) return completion(failure("Nil reader view"));
    if (!registration(*readerView)) return completion(failure("No corresponding article web view"));
    auto body = message.body.asDictionary();
    if (!body) return completion(failure("Message must be a dictionary"));
    auto command = stringMember(*body, "command");
    if (!command) return completion(failure("Missing command in message"));
    // A name added here also needs its own branch in runCommand, whose last step takes whatever no
    // branch has claimed and would run it as the tweet replacement.
    static const std::set<std::string, std::less<>> commands{"callArticleFinder", "fetchArticle", "initialize", "logError", "didScroll",
                                                             "replaceSimpleTweetsWithRichTweets"};
    if (!commands.count(*command)) return completion(failure("Unknown command " + *command));
    // Continues the message either directly or after the preparation. It copies the command and
    // body because the preparation may finish after the message itself is gone. An error text
    // means the command is not run.
    auto run = [this, command = *command, body = *body, readerView, completion](std::optional<std::string> error) {
        if (error) return completion(failure(*error));
        runCommand(command, body, readerView, completion);
    };
    // The registration was checked above and nothing asynchronous has happened since, so it can be
    // dereferenced. Once a frame is recorded, later messages go straight to their command.
    if (KRTFeatureAvailability::isReaderDrivenByUIProcess() && !registration(*readerView)->frameInfo) return prepareFrame(readerView, run);
    run(std::nullopt);
}

// Picks the article's content frame, injects the finder there and prepares it, in that order.
// Completes with none on success and with the error text otherwise. The reader view has to be
// registered when this is called.
void KRTUIReaderViewMessageHandler::prepareFrame(const WebViewPtr& readerView, std::function<void(std::optional<std::string>)> completion) {
    auto article = registration(*readerView)->webView;
    std::weak_ptr<WebView> weakReader = readerView;
    lumora_determineDominantContentFrame(*article, [this, weakReader, article, completion](Result<std::optional<outside::webengine::FrameInfo>> frame) {
        if (!frame.ok()) {
            KRTReaderLog().error("Failed to determine dominant content frame: {}", {Pub(frame.error().localizedDescription())});
            return completion(frame.error().localizedDescription());
        }
        // The reader view may have gone or lost its registration while the frame was being
        // determined, so both are looked up again.
        auto reader = weakReader.lock();
        auto pair = reader ? registration(*reader) : nullptr;
        if (!pair) return completion(std::string("No corresponding article web view"));
        // Recorded even when the next steps fail, so later messages skip this preparation.
        pair->frameInfo = *frame;
        // No dominant frame is not an error: the main frame is recorded instead, which also marks
        // the preparation as begun.
        if (!pair->frameInfo) pair->frameInfo = outside::webengine::FrameInfo{.isMainFrame = true};
        // The later steps work on a copy, since the entry behind pair may be replaced before they
        // run.
        auto recorded = pair->frameInfo;
        auto& finder = KRTUIArticleFinder::shared();
        finder.ensureArticleFinderIsInjectedInActivity(article, recorded, [&finder, article, recorded, completion](outside::Status injected) {
                if (!injected.ok()) {
                    KRTReaderLog().error("Failed to inject article finder in dominant content frame: {}", {Pub(injected.error().localizedDescription())});
                    return completion(injected.error().localizedDescription());
                }
                // Runs only after the injection has succeeded, in the same frame.
                finder.prepareToActivateReader(article, recorded, [completion](outside::Status prepared) {
                    if (!prepared.ok()) {
                        KRTReaderLog().error("Failed to prepare article finder for reader view: {}", {Pub(prepared.error().localizedDescription())});
                        return completion(prepared.error().localizedDescription());
                    }
                    completion(std::nullopt);
                });
            });
    });
}

// Builds the call as script text and passes the values separately. Method "baseURI" without
// arguments gives "return await ReaderArticleFinderJS.baseURI()"; with a non-empty array the call
// ends in "(...arguments)" and the array travels under that name. The method goes into the text as
// it is, so a name taken from a message has to pass isFunctionName first. The pair is used only
// during the call, not in the completion.
void KRTUIReaderViewMessageHandler::callArticleFinder(const ArticleViewAndFrameInfoPair& pair, const std::string& method,
                                                      const Value::Array* arguments, std::function<void(Result<Value>)> completion) {
    Value::Dictionary named;
    std::string body = "return await ReaderArticleFinderJS." + method;
    if (arguments && !arguments->empty()) {
        body += "(...arguments)";
        named.emplace("arguments", Value(*arguments));
    } else {
        body += "()";
    }
    pair.webView->callAsyncJavaScript(body, named, lumora_evaluationFrameID(pair.frameInfo), lumora_readerArticleFinderContentWorld(), std::move(completion));
}

void KRTUIReaderViewMessageHandler::fetchArticle(const ArticleViewAndFrameInfoPair& pair, const outside::URL& url,
                                                 std::optional<Value::Dictionary> pageInformation, std::function<void(Answer)> completion) {
    // Only further pages of the article's own site are fetched: a page must not make the
    // reader load its own local files or another site's pages with the person's cookies.
    auto articleURL = outside::URL::parse(pair.webView->url());
    // Hosts are compared whole, so a subdomain counts as another site, while an http page of an
    // https article passes. An article address that cannot be parsed refuses every fetch.
    const bool web = url.scheme() == "http" || url.scheme() == "https";
    if (!web || !articleURL || articleURL->host() != url.host()) {
        KRTReaderLog().error("Refused to fetch article in '{}'", {Hashed(url.absoluteString())});
        return completion(failure("Unable to fetch article from another site"));
    }
    // The page is loaded in a temporary view as large as the article's. The callbacks below hold
    // it, which keeps it alive through loading and extraction.
    auto view = WebView::make({0, 0, pair.webView->frame().width, pair.webView->frame().height}, lumora_readerDerivedConfiguration(*pair.webView));
    view->setInspectable(false);
    const std::string text = url.absoluteString();
    lumora_loadURLRequestWithin(*view, text, KRTReaderLoadTimeout, [view, text, pageInformation, completion](std::optional<outside::Error> error) {
        if (error) {
            KRTReaderLog().error("Failed to fetch article in '{}': {}", {Hashed(text), Pub(error->localizedDescription())});
            // Each way out closes the temporary view before answering: here after a failed load,
            // below once the finder has answered, whether or not it found an article.
            view->close();
            return completion(failure(error->localizedDescription()));
        }
        KRTUIArticleFinder::shared().fetchArticle(view, std::nullopt, pageInformation, [view, text, completion](Result<Value> article) {
            view->close();
            if (!article.ok()) {
                KRTReaderLog().error("Failed to find article in '{}': {}", {Hashed(text), Pub(article.error().localizedDescription())});
                return completion(failure(article.error().localizedDescription()));
            }
            // The article goes through KRTReaderSanitizedArticle before it is handed to the reader
            // page.
            completion(KRTReaderSanitizedArticle(std::move(*article)));
        });
    });
}

void KRTUIReaderViewMessageHandler::runCommand(const std::string& command, const Value::Dictionary& body, const WebViewPtr& readerView,
                                               std::function<void(Answer)> completion) {
    // Looked up again because the frame preparation may have taken place since handleMessage
    // checked it.
    auto pair = registration(*readerView);
    if (!pair) return completion(failure("No corresponding article web view"));
    // Arguments that are absent or not an array become null, which callArticleFinder turns into a
    // call without arguments.
    auto arguments = member(body, "arguments") ? member(body, "arguments")->asArray() : nullptr;
    if (command == "callArticleFinder") {
        auto method = stringMember(body, "method");
        if (!method) return completion(failure("Missing method in message"));
        // The check has to come before the call, because the name becomes part of the script.
        if (!isFunctionName(*method)) return completion(failure("Invalid method in message"));
        return callArticleFinder(*pair, *method, arguments, [method = *method, completion](Result<Value> result) {
            if (!result.ok()) {
                KRTReaderLog().error("Call to article finder for {} failed: {}", {Pub(method), Pub(result.error().localizedDescription())});
                return completion(failure(result.error().localizedDescription()));
            }
            completion(KRTReaderSanitizedArticle(std::move(*result)));
        });
    }
    if (command == "fetchArticle") {
        auto text = stringMember(body, "url");
        if (!text) return completion(failure("Missing URL in message"));
        auto url = outside::URL::parse(*text);
        if (!url) return completion(failure("Unable to parse URL '" + *text + "'"));
        std::optional<Value::Dictionary> pageInformation;
        // Page information of another type is treated as absent and does not fail the fetch.
        if (auto info = member(body, "pageInformation"); info && info->asDictionary()) pageInformation = *info->asDictionary();
        return fetchArticle(*pair, *url, std::move(pageInformation), completion);
    }
    if (command == "initialize") {
        // The context is held by itself, since pair must not be used once the finder answers.
        auto context = pair->context;
        return callArticleFinder(*pair, "baseURI", nullptr, [context, completion](Result<Value> result) {
            if (!result.ok()) {
                KRTReaderLog().error("Call to article finder for {} failed: {}", {Pub("baseURI"), Pub(result.error().localizedDescription())});
                return completion(failure(result.error().localizedDescription()));
            }
            // Read when the finder has answered, so configuration changes made in the meantime are
            // included. Without a context the page gets at most "baseURI".
            auto dictionary = context ? context->dictionaryRepresentation() : Value::Dictionary{};
            // A null result leaves the key out, so the page has to cope with a missing "baseURI".
            if (!result->isNull()) dictionary.insert_or_assign("baseURI", std::move(*result));
            completion(Value(std::move(dictionary)));
        });
    }
    if (command == "logError") {
        if (auto text = stringMember(body, "body")) KRTReaderLog().error("JavaScript error: {}", {Pub(*text)});
        else KRTReaderLog().error("Missing body in error");
        // Logging has no failure answer: even a message without a body gets an empty value back.
        return completion(Value());
    }
    if (command == "didScroll") {
        auto position = member(body, "scrollPosition") ? member(body, "scrollPosition")->asDictionary() : nullptr;
        if (!position) KRTReaderLog().error("Missing scrollPosition in message");
        else if (auto delegate = pair->delegate.lock()) delegate->readerView(*readerView, *position);
        return completion(Value());
    }
    // replaceSimpleTweetsWithRichTweets, in the reader page's own world.
    readerView->callAsyncJavaScript("return await replaceSimpleTweetsWithRichTweets(...arguments)",
                                    Value::Dictionary{{"arguments", arguments ? Value(*arguments) : Value(Value::Array{})}}, std::nullopt,
                                    outside::webengine::ContentWorld::pageWorld(), [completion](Result<Value> result) {
                                        // Missing arguments were replaced with an empty array
                                        // above, so the spread in the script always has an array
                                        // to work on.
                                        if (!result.ok()) {
                                            KRTReaderLog().error("Call to reader view's normal world for {} failed: {}",
                                                                 {Pub("replaceSimpleTweetsWithRichTweets"), Pub(result.error().localizedDescription())});
                                            return completion(failure(result.error().localizedDescription()));
                                        }
                                        completion(std::move(*result));
                                    });
}

// The common way into the reader page for the methods below. With arguments the script runs as a
// function body that sees them as named parameters; without them it is evaluated as plain script.
// The caller does not learn the outcome. failureMessage has to be a string literal, or live as
// long as one, because the callback keeps only the pointer and uses it after this call returns.
void KRTUIReaderViewMessageHandler::runInReaderView(const WebViewPtr& readerView, const std::string& script,
                                                    std::optional<Value::Dictionary> arguments, const char* failureMessage) {
    auto done = [failureMessage](Result<Value> result) {
        if (!result.ok()) KRTReaderLog().error(failureMessage, {Pub(result.error().localizedDescription())});
    };
    if (arguments) readerView->callAsyncJavaScript(script, *arguments, std::nullopt, lumora_readerViewContentWorld(), done);
    else readerView->evaluateJavaScript(script, std::nullopt, lumora_readerViewContentWorld(), done);
}

void KRTUIReaderViewMessageHandler::updateConfiguration(Value::Dictionary configuration, const WebViewPtr& readerView) {
    // The context is updated first, so a page that sends "initialize" later also gets the new
    // configuration. The order matters for the value too: it is copied here and moved away in the
    // next statement.
    if (auto pair = registration(*readerView); pair && pair->context) pair->context->setConfiguration(configuration);
    // The optional call does nothing when the page has not defined setConfiguration. The stored
    // configuration then still reaches the page through "initialize".
    runInReaderView(readerView, "globalThis.setConfiguration?.(configuration)", Value::Dictionary{{"configuration", Value(std::move(configuration))}},
                    "Failed to set reader configuration: {}");
}

void KRTUIReaderViewMessageHandler::updateIsActive(bool isActive, const WebViewPtr& readerView) {
    // Only the words true and false can end up in the text, so this value needs no argument
    // dictionary.
    runInReaderView(readerView, std::string("ReaderJS.setReaderIsActive(") + (isActive ? "true" : "false") + ")", std::nullopt,
                    "Failed to notify reader view about active state: {}");
}

void KRTUIReaderViewMessageHandler::updateLocale(const std::string& languageTag, const WebViewPtr& readerView) {
    // Passed as an argument, so the tag needs no quoting or escaping inside the script.
    runInReaderView(readerView, "setArticleLocale(languageTag)", Value::Dictionary{{"languageTag", Value(languageTag)}}, "Failed to set article locale: {}");
}

void KRTUIReaderViewMessageHandler::loadNewArticleInReaderView(const WebViewPtr& readerView) {
    runInReaderView(readerView, "ReaderJS.loadNewArticle()", std::nullopt, "Failed to load new article: {}");
}

void KRTUIReaderViewMessageHandler::stopLoadingNextPageInReaderView(const WebViewPtr& readerView) {
    runInReaderView(readerView, "ReaderJS.stopLoadingNextPage()", std::nullopt, "Failed to stop loading next page: {}");
}

namespace {

// Keeps the order and gives an empty array, not null, for an empty list.
Value strings(const std::vector<std::string>& texts) {
    Value::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return Value(std::move(array));
}

}  // namespace

// Hands over the summary and table of contents in one call, so the page receives them together.
// Nothing is stored on this side: a reader page that is loaded again has to be given the summary
// again.
void KRTUIReaderViewMessageHandler::setArticleSummary(const std::string& summary, const std::string& summaryHeader, std::int32_t tableOfContentsType,
                                                      const std::string& tableOfContentsHeader, const std::vector<std::string>& tableOfContentsTitles,
                                                      const std::vector<std::string>& tableOfContentsPaths,
                                                      const std::vector<std::string>& tableOfContentsTrailingTexts,
                                                      const std::optional<std::string>& attribution, const std::string& readerURLString,
                                                      const WebViewPtr& readerView) {
    // The keys are the parameter names used in the script below, so renaming one means changing
    // both. The script lists them in the order the page's function takes them, which differs from
    // the order of this method's parameters.
    Value::Dictionary arguments{
        {"articleSummary", Value(summary)},
        {"summaryHeader", Value(summaryHeader)},
        {"tableOfContentsType", Value(std::int64_t(tableOfContentsType))},
        {"tableOfContentsHeader", Value(tableOfContentsHeader)},
        {"tableOfContentsTitles", strings(tableOfContentsTitles)},
        {"tableOfContentsPaths", strings(tableOfContentsPaths)},
        {"tableOfContentsTrailingTexts", strings(tableOfContentsTrailingTexts)},
        {"attribution", attribution ? Value(*attribution) : Value()},
        {"readerURLString", Value(readerURLString)},
    };
    runInReaderView(readerView,
                    "setArticleSummary(articleSummary, summaryHeader, tableOfContentsHeader, readerURLString, tableOfContentsTitles, "
                    "tableOfContentsPaths, tableOfContentsTrailingTexts, tableOfContentsType, attribution)",
                    std::move(arguments), "Failed to set article summary: {}");
}

// The title travels under the name buttonTitle, which the script and the dictionary have to share.
void KRTUIReaderViewMessageHandler::updateSummaryOnDeviceButtonWithTitle(const std::string& title, const WebViewPtr& readerView) {
    runInReaderView(readerView, "setOnDeviceSummaryButtonWithTitle(buttonTitle)", Value::Dictionary{{"buttonTitle", Value(title)}},
                    "Failed to update summary button title: {}");
}

void KRTUIReaderViewMessageHandler::updateSummaryTextVisibility(bool isVisible, const WebViewPtr& readerView) {
    // Sent as a boolean value, unlike the active state above, which is written into the script
    // text.
    runInReaderView(readerView, "updateSummaryTextVisibility(isVisible)", Value::Dictionary{{"isVisible", Value(isVisible)}},
                    "Failed to update summary text visibility: {}");
}

// This and the three methods below send fixed scripts without arguments. None of them looks at the
// registration map, so they also work for a reader view that was never registered.
void KRTUIReaderViewMessageHandler::insertSummaryTextPlaceholderInReaderView(const WebViewPtr& readerView) {
    runInReaderView(readerView, "insertSummaryTextPlaceholder()", std::nullopt, "Failed to insert summary text placeholder: {}");
}

void KRTUIReaderViewMessageHandler::resetToSummarizeButtonInReaderView(const WebViewPtr& readerView) {
    runInReaderView(readerView, "resetToSummarizeButton()", std::nullopt, "Failed to reset to summarize button: {}");
}

void KRTUIReaderViewMessageHandler::beginReaderSummarizationInReaderView(const WebViewPtr& readerView) {
    runInReaderView(readerView, "beginReaderSummarization()", std::nullopt, "Failed to begin reader summarization: {}");
}

void KRTUIReaderViewMessageHandler::scrollToSummaryInReaderView(const WebViewPtr& readerView) {
    runInReaderView(readerView, "scrollToSummary()", std::nullopt, "Failed to scroll to summary: {}");
}
