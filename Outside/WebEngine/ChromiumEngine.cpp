// The Chromium engine: one browser process per persistent data store (its profile directory
// is the store's directory) and one shared browser for the non-persistent stores, each of
// which is a browser context of its own there. Pages are targets attached over the flat
// protocol session; content worlds are isolated worlds; script message handlers are bindings
// exposed only in the worlds that have handlers; content rule lists intercept requests.
// g++ 12 reports the variant inside Result<> as maybe-uninitialized at -O2 where it is not
// (fixed in g++ 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "Outside/WebEngine/ChromiumEngine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <cstdlib>
#include <set>
#include <thread>
#include <tuple>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/XMLText.h"
#include "Outside/Base/URLProtocol.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/BastionMode.h"
#include "Outside/WebEngine/LocalStorage.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/EngineWebAuthentication.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Outside/WebEngine/_BrowserProcess.h"
#include "Outside/WebEngine/_DevToolsConnection.h"
#include "Outside/WebEngine/_PageScripts.h"

namespace outside::webengine {

namespace {
std::atomic<bool> gEngineWebAuthentication{true};
}  // namespace

void setEngineWebAuthenticationEnabled(bool enabled) { gEngineWebAuthentication = enabled; }
bool engineWebAuthenticationEnabled() { return gEngineWebAuthentication; }

std::optional<std::filesystem::path> chromiumExecutable() {
    std::error_code ec;
    if (const char* configured = std::getenv("LUMORA_CHROMIUM"); configured && *configured) {
        std::filesystem::path p(configured);
        if (std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
        return std::nullopt;
    }
    // The real binary rather than the wrapper script, so the pid we hold is the browser's.
    for (const char* candidate : {"/usr/lib/chromium/chromium", "/usr/bin/chromium"}) {
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
    }
    return std::nullopt;
}

namespace {

// The engine makes no request for a scheme it does not know, so a URL of a scheme served by a
// custom protocol is loaded under a stand-in http address that no network can answer: its host
// is the URL's host, then the scheme, under the reserved ".invalid" domain. Every request for
// such an address (the document's relative subresources too) is paused and answered by the
// protocol; what the view reports is the custom URL again.
constexpr std::string_view kCustomSchemeStandInSuffix = ".lumora-scheme.invalid";

bool customSchemeIsHostLabel(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// "scheme://host/path?query#fragment" of a scheme served by a custom protocol: its stand-in
// address; none for any other URL or one whose host or scheme cannot stand in a host name.
// A document request's address as compared with the one asked for: parsed and written out
// again, without its fragment (which no request carries).
std::string documentRequestKey(const std::string& url) {
    auto parsed = URL::parse(url);
    std::string text = parsed ? parsed->absoluteString() : url;
    return text.substr(0, text.find('#'));
}

std::optional<std::string> customSchemeStandInURL(const std::string& url) {
    auto colon = url.find("://");
    if (colon == std::string::npos) return std::nullopt;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!customSchemeIsHostLabel(scheme) || scheme == "http" || scheme == "https" || !isSchemeRegisteredForCustomProtocol(scheme)) return std::nullopt;
    auto authorityEnd = url.find_first_of("/?#", colon + 3);
    std::string authority = url.substr(colon + 3, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - colon - 3);
    std::string rest = authorityEnd == std::string::npos ? "/" : url.substr(authorityEnd);
    if (rest.front() != '/') rest.insert(rest.begin(), '/');
    for (std::size_t start = 0; !authority.empty() && start <= authority.size();) {
        auto dot = authority.find('.', start);
        if (!customSchemeIsHostLabel(authority.substr(start, dot == std::string::npos ? std::string::npos : dot - start))) return std::nullopt;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return "http://" + (authority.empty() ? "" : authority + ".") + scheme + std::string(kCustomSchemeStandInSuffix) + rest;
}

// The custom URL a stand-in address stands for; none for any other URL.
std::optional<std::string> customSchemeURLForStandIn(const std::string& url) {
    constexpr std::string_view prefix = "http://";
    if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    auto hostEnd = url.find_first_of("/?#", prefix.size());
    std::string host = url.substr(prefix.size(), hostEnd == std::string::npos ? std::string::npos : hostEnd - prefix.size());
    if (host.size() <= kCustomSchemeStandInSuffix.size() || host.compare(host.size() - kCustomSchemeStandInSuffix.size(), std::string::npos, kCustomSchemeStandInSuffix) != 0)
        return std::nullopt;
    host.resize(host.size() - kCustomSchemeStandInSuffix.size());
    auto lastDot = host.rfind('.');
    std::string scheme = lastDot == std::string::npos ? host : host.substr(lastDot + 1);
    std::string authority = lastDot == std::string::npos ? "" : host.substr(0, lastDot);
    if (!isSchemeRegisteredForCustomProtocol(scheme)) return std::nullopt;
    return scheme + "://" + authority + (hostEnd == std::string::npos ? "/" : url.substr(hostEnd));
}

// Collects what a custom protocol answers for one request.
struct CustomSchemeLoad final : URLProtocolClient {
    std::optional<URLProtocolResponse> response;
    Data body;
    std::optional<Error> error;
    bool finished = false;
    void didReceiveResponse(const URLProtocolResponse& r) override { response = r; }
    void didLoadData(const Data& data) override { body.insert(body.end(), data.begin(), data.end()); }
    void didFinishLoading() override { finished = true; }
    void didFailWithError(const Error& e) override { error = e; }
};

std::atomic<std::size_t> gLaunches{0};
std::atomic<bool> gHeadless{true};
std::atomic<bool> gStandaloneWindow{false};
// The empty page a standalone window starts with.
constexpr const char* kStandaloneBlankPage = "data:text/html,";
std::atomic<bool> gExtensionsEnabled{false};
}  // namespace

std::optional<std::string> localStorageOriginForURL(const std::string& url) {
    auto web = url.starts_with("http://") || url.starts_with("https://") ? std::optional(url) : customSchemeStandInURL(url);
    if (!web) return std::nullopt;
    const auto hostStart = web->find("//") + 2;
    const auto end = web->find_first_of("/?#", hostStart);
    if (end == hostStart || hostStart == web->size()) return std::nullopt;
    return web->substr(0, end);
}

void setChromiumHeadless(bool headless) { gHeadless = headless; }

void setChromiumStandaloneWindow(bool standalone) { gStandaloneWindow = standalone; }

void setChromiumExtensionsEnabled(bool enabled) { gExtensionsEnabled = enabled; }

void EngineBackend::loadUnpackedExtension(const std::string&, std::function<void(Result<std::string>)> completion) {
    completion(makeWebEngineError(WebEngineError::InvalidArgument, "This engine loads no extensions"));
}

void PageBackend::navigateWithDocument(const std::string&, const std::string& html) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(html.data()), html.size());
    navigate("data:text/html;charset=utf-8;base64," + base64Encode(bytes));
}

void PageBackend::frameRect(const std::string&, std::function<void(Result<Rect>)> completion) {
    completion(makeWebEngineError(WebEngineError::FrameNotFound, "This engine has no frame geometry"));
}

void PageBackend::viewGeometry(std::function<void(Result<ViewGeometry>)> completion) { completion(ViewGeometry{}); }

void PageBackend::pageRectOnScreen(std::function<void(Result<Rect>)> completion) {
    completion(makeWebEngineError(WebEngineError::InvalidArgument, "The page is shown on no screen"));
}

void EngineBackend::uninstallExtension(const std::string&, std::function<void(Status)> completion) {
    completion(makeWebEngineError(WebEngineError::InvalidArgument, "This engine loads no extensions"));
}

void EngineBackend::extensionRuntimeErrors(const std::string&, std::function<void(Result<std::vector<Error>>)> completion) {
    completion(makeWebEngineError(WebEngineError::InvalidArgument, "This engine loads no extensions"));
}

void EngineBackend::performExtensionAction(const std::string&, std::function<void(Result<bool>)> completion) {
    completion(makeWebEngineError(WebEngineError::InvalidArgument, "This engine loads no extensions"));
}

void PageBackend::performExtensionAction(const std::string&, std::function<void(Result<bool>)> completion) {
    completion(makeWebEngineError(WebEngineError::InvalidArgument, "This engine loads no extensions"));
}

void PageBackend::extensionActionState(const std::string&, std::function<void(Result<std::optional<ExtensionActionState>>)> completion) {
    completion(makeWebEngineError(WebEngineError::InvalidArgument, "This engine loads no extensions"));
}

std::size_t chromiumLaunchCount() { return gLaunches; }

Result<EnvironmentDeadline> deadlineFromEnvironment(const char* variable, int fallbackSeconds) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return EnvironmentDeadline{std::chrono::seconds(fallbackSeconds), std::to_string(fallbackSeconds)};
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    // A day at most: more is no deadline anyone waits for, and keeps the count of milliseconds sane.
    if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        return makeWebEngineError(WebEngineError::InvalidArgument,
                                  std::string(variable) + " must be a positive number of seconds (at most 86400), not \"" + text + "\"");
    char said[32];
    std::snprintf(said, sizeof said, "%g", seconds);
    auto length = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
    return EnvironmentDeadline{length, said};
}

namespace {
constexpr const char* kStartDeadlineVariable = "LUMORA_WEBENGINE_START_DEADLINE";
constexpr const char* kCallDeadlineVariable = "LUMORA_WEBENGINE_CALL_DEADLINE";
constexpr int kDefaultEngineDeadlineSeconds = 30;
}  // namespace

Status chromiumDeadlinesAreValid() {
    for (const char* variable : {kStartDeadlineVariable, kCallDeadlineVariable})
        if (auto deadline = deadlineFromEnvironment(variable, kDefaultEngineDeadlineSeconds); !deadline) return deadline.error();
    return Status::success();
}

namespace detail {
namespace {

const log::Handle& engineLog() {
    static const log::Handle handle("com.zantic.outside.WebEngine", "Chromium");
    return handle;
}

Error terminatedError() { return makeWebEngineError(WebEngineError::ProcessTerminated, "The engine process has ended"); }

Result<Value> valueFromJson(const Json& json) {
    if (json.is_null()) return Value();
    return outside::json::decode(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The error of a script that threw: the exception's description, else the details' text.
Error scriptExceptionError(const Json& details) {
    std::string text = details.value("text", "");
    if (auto exception = details.find("exception"); exception != details.end() && exception->is_object())
        text = exception->value("description", text);
    return makeWebEngineError(WebEngineError::JavaScriptException, text);
}

// Runs the script's function (its source follows, as the call's first argument is the list
// of its values) with a handle factory of this call before the values. A handle is a frozen
// record of its element that only this call's factory made, so a script cannot pass off another
// value as one; a list of handles comes back as the list of their elements (an object the
// engine then describes), anything else as its type's name.
constexpr const char* kHandlesCallPrefix = R"JS(async function(values) {
  const made = new WeakSet();
  const createJSHandle = function(element) {
    if (!(element instanceof Element)) throw new TypeError("createJSHandle takes an element");
    const handle = Object.freeze({element: element});
    made.add(handle);
    return handle;
  };
  const answer = await ()JS";
constexpr const char* kHandlesCallSuffix = R"JS().apply(undefined, [createJSHandle].concat(values));
  if (Array.isArray(answer) && answer.every(function(handle) { return made.has(handle); }))
    return answer.map(function(handle) { return handle.element; });
  return answer === null ? "null" : Array.isArray(answer) ? "array" : typeof answer;
})JS";

// Leaves only the element and its descendants painting (the element keeps its own visibility;
// a second call first undoes the first), waits for the page to draw that, and answers the
// element's border box in the document's coordinates, then its origin in the frame's viewport.
// Runs in the engine's world of the element's document.
constexpr const char* kIsolateElementForSnapshot = R"JS(async function(el) {
  const g = globalThis;
  const earlier = g.__lumoraElementSnapshot;
  if (earlier) { earlier.style.remove(); earlier.element.removeAttribute(earlier.mark); }
  const mark = 'data-lumora-snapshot-' + Math.random().toString(36).slice(2);
  const visibility = getComputedStyle(el).visibility;
  const style = document.createElement('style');
  style.textContent = ':not([' + mark + '], [' + mark + '] *) { visibility: hidden !important; }\n' +
                      '[' + mark + '] { visibility: ' + visibility + ' !important; }';
  el.setAttribute(mark, '');
  (document.documentElement || document).appendChild(style);
  Object.defineProperty(g, '__lumoraElementSnapshot', {value: {style, element: el, mark}, configurable: true, enumerable: false});
  await new Promise((done) => {
    requestAnimationFrame(() => requestAnimationFrame(() => done()));
    setTimeout(done, 500);
  });
  const r = el.getBoundingClientRect();
  return [r.x + scrollX, r.y + scrollY, r.width, r.height, r.x, r.y];
})JS";

// How long a picture of an element being taken holds the page's later visibility adjustments
// and style sheet changes at most (the picture's own wait for the page to draw is 500 ms).
constexpr std::chrono::seconds kPictureHoldDeadline{5};

// Undoes kIsolateElementForSnapshot: the page paints as before.
constexpr const char* kRestoreAfterElementSnapshot = R"JS((function() {
  const s = globalThis.__lumoraElementSnapshot;
  if (!s) return true;
  s.style.remove();
  s.element.removeAttribute(s.mark);
  delete globalThis.__lumoraElementSnapshot;
  return true;
})())JS";

// Copies the main document without the excluded elements (and without base elements, so the
// rewritten references resolve against the saved file), marks each subresource it can save
// and makes other links absolute. Runs in the engine's world. Media (video and audio) keep
// their web addresses, and at most 1000 subresources are saved: each is read whole.
constexpr const char* kArchiveFunction = R"JS(function(excluded, nonce) {
  const root = document.documentElement;
  if (!root) return {html: '', urls: []};
  const doc = root.cloneNode(true);
  const drop = (selector) => { for (const el of Array.from(doc.querySelectorAll(selector))) el.remove(); };
  for (const name of excluded) for (const el of Array.from(doc.getElementsByTagName(name))) el.remove();
  drop('base');
  drop('meta[charset]');
  const urls = [], seen = new Map();
  const absolute = (value) => { try { const u = new URL(value, document.baseURI); return u; } catch (e) { return null; } };
  const mark = (selector, attribute) => {
    for (const el of Array.from(doc.querySelectorAll(selector))) {
      const u = absolute(el.getAttribute(attribute));
      if (!u || !['http:', 'https:', 'file:'].includes(u.protocol)) continue;
      if (!seen.has(u.href.split('#')[0]) && urls.length >= 1000) { el.setAttribute(attribute, u.href); continue; }
      u.hash = '';
      if (!seen.has(u.href)) { seen.set(u.href, urls.length); urls.push(u.href); }
      el.setAttribute(attribute, 'lumora-archive-' + nonce + '-' + seen.get(u.href) + '-');
    }
  };
  mark('img[src]', 'src');
  mark('script[src]', 'src');
  mark('link[href][rel~="stylesheet" i], link[href][rel~="icon" i]', 'href');
  mark('video[poster]', 'poster');
  mark('input[type="image" i][src]', 'src');
  for (const el of Array.from(doc.querySelectorAll('[srcset]'))) el.removeAttribute('srcset');
  for (const [selector, attribute] of [['a[href]', 'href'], ['area[href]', 'href'], ['form[action]', 'action'], ['iframe[src]', 'src']]) {
    for (const el of Array.from(doc.querySelectorAll(selector))) {
      const u = absolute(el.getAttribute(attribute));
      if (u) el.setAttribute(attribute, u.href);
    }
  }
  const head = doc.querySelector('head');
  if (head) { const meta = document.createElement('meta'); meta.setAttribute('charset', 'utf-8'); head.insertBefore(meta, head.firstChild); }
  return {html: '<!DOCTYPE html>\n' + doc.outerHTML, urls};
})JS";

// Decodes image bytes (base64) as the page decodes the images it shows: a bitmap format through
// createImageBitmap, else (a vector image) through an image element of a blob of the bytes. The
// image is drawn at its natural size and answered as a PNG (lossless), with its size. Runs in
// the engine's world, in the page's renderer, so the page's scripts cannot change how it is done
// and outside bytes are read only in the renderer's sandbox.
constexpr const char* kDecodeImageFunction = R"JS(async function(encoded, largestSide) {
  const text = atob(encoded);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  let source, width, height;
  try {
    source = await createImageBitmap(new Blob([bytes]));
    width = source.width;
    height = source.height;
  } catch (bitmapError) {
    const url = URL.createObjectURL(new Blob([bytes], {type: 'image/svg+xml'}));
    try {
      source = new Image();
      source.src = url;
      await source.decode();
    } catch (e) {
      throw bitmapError;
    } finally {
      URL.revokeObjectURL(url);
    }
    width = source.naturalWidth;
    height = source.naturalHeight;
  }
  if (!(width > 0 && height > 0)) throw new Error('The image has no size');
  if (width > largestSide || height > largestSide) throw new Error('The image is too large');
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext('2d').drawImage(source, 0, 0, width, height);
  if (source.close) source.close();
  const png = new Uint8Array(await (await canvas.convertToBlob({type: 'image/png'})).arrayBuffer());
  let binary = '';
  for (let i = 0; i < png.length; i += 0x8000) binary += String.fromCharCode.apply(null, png.subarray(i, i + 0x8000));
  return {width, height, png: btoa(binary)};
})JS";

// The file extension a saved subresource keeps: the last one of its URL's path when short and
// plain (letters and digits), else none.
std::string archiveExtension(const std::string& url) {
    std::string path = url;
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    if (extension.empty() || extension.size() > 8) return "";
    for (char c : extension)
        if (!std::isalnum(static_cast<unsigned char>(c))) return "";
    return "." + extension;
}

std::string attributeEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

class ChromiumPage;

// The engine's own password manager and form autofill stay off in every profile: passwords and
// card numbers are this system's to keep (in the vault, with its own save offer), never in
// the engine's profile, which has no protection of its own here. The engine reads these from
// its profile's preferences when it starts; the rest of that file is left as it was.
void turnOffEnginePasswordSaving(const std::filesystem::path& userDataDirectory) {
    const auto directory = userDataDirectory / "Default";
    const auto file = directory / "Preferences";
    Json preferences = Json::object();
    if (auto existing = outside::readFile(file, std::size_t{16} << 20)) {
        auto parsed = Json::parse(existing->begin(), existing->end(), nullptr, false);
        if (parsed.is_object()) preferences = std::move(parsed);
    }
    preferences["credentials_enable_service"] = false;
    preferences["credentials_enable_autosignin"] = false;
    if (!preferences["profile"].is_object()) preferences["profile"] = Json::object();
    preferences["profile"]["password_manager_enabled"] = false;
    if (!preferences["autofill"].is_object()) preferences["autofill"] = Json::object();
    preferences["autofill"]["profile_enabled"] = false;
    preferences["autofill"]["credit_card_enabled"] = false;
    const auto text = preferences.dump();
    if (!outside::createDirectories(directory) ||
        !outside::writeFileAtomically(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}))
        engineLog().error("The engine's own password saving could not be turned off in {}", {log::Pub(file.string())});
}

class Browser;

// The profiles this process's browsers remove when they end (temporary ones and those of
// throwaway stores). A browser ends on the thread that drops it last, which may be a thread of
// its own that the process's exit would cut short; so at exit, the browsers still held are
// ended, the ends under way are waited for (a few seconds at most), and whatever is left of
// the profiles is removed.
class ProfilesToRemove {
public:
    static ProfilesToRemove& shared() {
        // Never destroyed: the exit handler runs among the static destructors.
        static auto* profiles = [] {
            auto* made = new ProfilesToRemove;
            std::atexit([] { ProfilesToRemove::shared().removeAtExit(); });
            return made;
        }();
        return *profiles;
    }
    void add(const std::filesystem::path& directory, std::weak_ptr<Browser> browser) {
        std::lock_guard lock(mutex_);
        entries_.push_back({directory, std::move(browser)});
    }
    void removed(const std::filesystem::path& directory) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& e) { return e.directory == directory; });
    }
    // Around an end on a thread of its own.
    void endStarted() {
        std::lock_guard lock(mutex_);
        ++ending_;
    }
    void endFinished() {
        std::lock_guard lock(mutex_);
        --ending_;
        settled_.notify_all();
    }

private:
    struct Entry {
        std::filesystem::path directory;
        std::weak_ptr<Browser> browser;
    };
    void removeAtExit();

    std::mutex mutex_;
    std::condition_variable settled_;
    std::vector<Entry> entries_;
    int ending_ = 0;
};

// The user agent the engine's version answer gave at a browser's start: every browser of the
// process runs the same executable, so one answer holds for all.
std::string& engineUserAgent(std::unique_lock<std::mutex>& lock) {
    static std::mutex mutex;
    static std::string agent;
    lock = std::unique_lock(mutex);
    return agent;
}

// Removes a profile whose browser has ended; the engine's last writes may still be landing
// while the first removal runs, so it tries again for a moment.
void removeProfileDirectory(const std::filesystem::path& directory) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(directory, ec);
        if (!std::filesystem::exists(directory, ec) && !ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ProfilesToRemove::shared().removed(directory);
}

class Browser {
public:
    // `temporary`: the process's shared browser on a temporary profile. Either that or
    // `removeDirectoryWhenDone` removes the profile once the browser has ended.
    // `environment`: "NAME=value" entries the browser's process gets over ours.
    // `diskCacheDirectory`: where the browser keeps its network cache (empty: in the profile).
    static Result<std::shared_ptr<Browser>> launch(std::filesystem::path userDataDirectory, bool temporary, bool removeDirectoryWhenDone = false,
                                                   const std::vector<std::string>& environment = {},
                                                   const std::filesystem::path& diskCacheDirectory = {}) {
        auto executable = chromiumExecutable();
        if (!executable) return makeWebEngineError(WebEngineError::EngineUnavailable, "No Chromium executable was found");
        auto startDeadline = deadlineFromEnvironment(kStartDeadlineVariable, kDefaultEngineDeadlineSeconds);
        if (!startDeadline) return startDeadline.error();
        auto callDeadline = deadlineFromEnvironment(kCallDeadlineVariable, kDefaultEngineDeadlineSeconds);
        if (!callDeadline) return callDeadline.error();
        turnOffEnginePasswordSaving(userDataDirectory);
        const bool standalone = !gHeadless && gStandaloneWindow;
        std::vector<std::string> arguments = {
            gHeadless ? "--headless" : standalone ? "--app=" + std::string(kStandaloneBlankPage) : "--new-window", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-default-apps", "--mute-audio", "--password-store=basic",
            "--remote-debugging-pipe", "--user-data-dir=" + userDataDirectory.string()};
        if (!diskCacheDirectory.empty()) arguments.emplace_back("--disk-cache-dir=" + diskCacheDirectory.string());
        // The engine keeps its own sandbox for every user; it refuses to start as root with it.
        if (::geteuid() == 0) arguments.emplace_back("--no-sandbox");
        // Only a persistent store's own browser takes extensions: in the shared browser every
        // store has a context of its own, where extensions of the default context do not run.
        if (!temporary && gExtensionsEnabled) arguments.emplace_back("--enable-unsafe-extension-debugging");
        else arguments.emplace_back("--disable-extensions");
        // The hardened mode takes the script compiler out of the attack surface.
        if (bastionModeEnabled()) arguments.emplace_back("--js-flags=--jitless");
        // Scripts of the page tools read an element's role as the engine computes it
        // (`element.computedRole`), not only the role its markup states.
        arguments.emplace_back("--enable-blink-features=ComputedAccessibilityInfo");
        // A window's engine stays when its last tab closes: a view closed and another made
        // find the same browser.
        if (!gHeadless) arguments.emplace_back("--keep-alive-for-test");
        // A standalone window's blank page of the start is the engine's application window
        // (the engine takes no "about:" page for it), which the first page then takes.
        if (!standalone) arguments.emplace_back("about:blank");
        OwnedFd toChild, fromChild;
        auto process = BrowserProcess::launch(*executable, arguments, toChild, fromChild, environment);
        if (!process) return process.error();
        ++gLaunches;
        auto* raw = new Browser(std::move(*process), std::move(userDataDirectory), temporary || removeDirectoryWhenDone);
        // The last reference may be dropped by a protocol callback on the reader thread, which
        // must not join itself: then another thread ends the browser.
        std::shared_ptr<Browser> browser(raw, [](Browser* b) {
            if (!b->onReaderThread()) return delete b;
            ProfilesToRemove::shared().endStarted();
            std::thread([b] {
                delete b;
                ProfilesToRemove::shared().endFinished();
            }).detach();
        });
        if (raw->temporary_) ProfilesToRemove::shared().add(raw->userDataDirectory_, browser);
        raw->connection_ = std::make_unique<DevToolsConnection>(
            std::move(toChild), std::move(fromChild),
            [raw](const std::string& method, const Json& params, const std::string& session) { raw->route(method, params, session); },
            [raw] { raw->closed(); }, DevToolsConnection::Deadline{callDeadline->length, callDeadline->seconds});
        // The browser is in use once it answers on its pipe; one that does not, within the start
        // deadline, is ended at once.
        auto version = raw->connection_->sendSync("Browser.getVersion", Json::object(), "",
                                                  DevToolsConnection::Deadline{startDeadline->length, startDeadline->seconds});
        if (!version) {
            raw->closing_ = true;
            raw->process_->end(std::chrono::milliseconds(0));
            if (isWebEngineError(version.error(), WebEngineError::TimedOut))
                return makeWebEngineError(WebEngineError::EngineUnavailable,
                                          "The web engine did not answer on its pipe within " + startDeadline->seconds + " seconds");
            return makeWebEngineError(WebEngineError::EngineUnavailable, "The web engine ended before it answered on its pipe");
        }
        if (std::string agent = version->value("userAgent", ""); !agent.empty()) {
            std::unique_lock<std::mutex> lock;
            engineUserAgent(lock) = std::move(agent);
        }
        // With a window, the blank tab the engine opens at start becomes the first page's, so
        // the window shows no tab of its own beside the page.
        if (!gHeadless) {
            auto targets = raw->connection_->sendSync("Target.getTargets", {{"filter", Json::array({{{"type", "page"}}})}}, "");
            if (targets && (*targets)["targetInfos"].is_array())
                for (const auto& t : (*targets)["targetInfos"])
                    if (t.value("type", "") == "page" && (t.value("url", "") == "about:blank" || t.value("url", "") == kStandaloneBlankPage) &&
                        !t.value("attached", true)) {
                        raw->initialTarget_ = t.value("targetId", "");
                        break;
                    }
        }
        return browser;
    }

    // The engine's own blank tab of the start, once, for the first page of the default
    // context; none after that or without a window.
    std::optional<std::string> takeInitialTarget() {
        std::string target;
        {
            std::lock_guard lock(mutex_);
            target = std::exchange(initialTarget_, {});
        }
        if (target.empty() || !claimTarget(target)) return std::nullopt;
        return target;
    }

    ~Browser() {
        end();
        connection_.reset();
    }

    // Asks the browser to close, so it leaves its profile as after a clean exit, and kills it
    // if it has not ended within 3 s; then removes a temporary profile. Only the first call
    // does this; pages still holding the browser find it ended.
    void end() {
        std::call_once(ended_, [this] {
            closing_ = true;
            if (connection_ && !connection_->isClosed() && !process_->hasEnded()) {
                connection_->send("Browser.close", Json::object(), "", nullptr);
                process_->end(std::chrono::milliseconds(3000));
            } else {
                process_->end(std::chrono::milliseconds(0));
            }
            if (temporary_) removeProfileDirectory(userDataDirectory_);
        });
    }

    DevToolsConnection& connection() { return *connection_; }
    bool alive() const { return !connection_->isClosed(); }
    pid_t pid() const { return process_->pid(); }
    bool onReaderThread() const { return readerThread_ == std::this_thread::get_id(); }

    void addSession(const std::string& session, std::weak_ptr<ChromiumPage> page) {
        std::lock_guard lock(mutex_);
        sessions_[session] = std::move(page);
    }
    void removeSession(const std::string& session) {
        std::lock_guard lock(mutex_);
        sessions_.erase(session);
    }
    // A session that is no page's (a short look at a worker or a page): its events go to `events`
    // on the reader thread until it is removed.
    using SessionEvents = std::function<void(const std::string& method, const Json& params)>;
    void addSessionListener(const std::string& session, SessionEvents events) {
        std::lock_guard lock(mutex_);
        listeners_[session] = std::move(events);
    }
    void removeSessionListener(const std::string& session) {
        std::lock_guard lock(mutex_);
        listeners_.erase(session);
    }
    // Claims a target opened for a new page; false when another page claimed it first (two
    // pages opened from one relative at once must not end up on the same target).
    bool claimTarget(const std::string& target) {
        std::lock_guard lock(mutex_);
        return !target.empty() && claimedTargets_.insert(target).second;
    }
    // Where the viewport's top left stands in one of the engine's windows: every tab of a window
    // shows its page at the same place in it, so a page learns it from another of its window.
    using PlaceInWindow = std::pair<double, double>;
    std::optional<PlaceInWindow> viewportInWindow(long long window, std::optional<PlaceInWindow> heard) {
        std::lock_guard lock(mutex_);
        if (heard) viewportsInWindows_[window] = *heard;
        const auto known = viewportsInWindows_.find(window);
        return known == viewportsInWindows_.end() ? std::nullopt : std::optional(known->second);
    }

private:
    Browser(std::unique_ptr<BrowserProcess> process, std::filesystem::path dir, bool temporary)
        : process_(std::move(process)), userDataDirectory_(std::move(dir)), temporary_(temporary) {}

    void route(const std::string& method, const Json& params, const std::string& session);
    void closed();

    std::unique_ptr<BrowserProcess> process_;
    std::filesystem::path userDataDirectory_;
    bool temporary_;
    // Guarded by mutex_.
    std::string initialTarget_;
    std::unique_ptr<DevToolsConnection> connection_;
    std::atomic<std::thread::id> readerThread_{};
    // Set once we end the browser ourselves: its exit is then no failure.
    std::atomic<bool> closing_{false};
    std::once_flag ended_;
    std::mutex mutex_;
    // Guarded by mutex_: the pages attached to this browser, by protocol session; the targets
    // pages took over from the relative that opened them.
    std::map<std::string, std::weak_ptr<ChromiumPage>> sessions_;
    std::set<std::string> claimedTargets_;
    std::map<std::string, SessionEvents> listeners_;
    // The viewport's place in each of the engine's windows, by window, once a page of it heard one.
    std::map<long long, PlaceInWindow> viewportsInWindows_;
};

// ---- Extensions at run time -------------------------------------------------------------------
// A look at one target (an extension's worker, a page) through a protocol session of our own,
// beside any page's: the target's console keeps what happened before the session, and hands it
// over when the session enables its runtime domain.

// Attaches a session of our own to `targetID`, hands its events to `events`, and gives `body`
// the session and an `end` to call when it is done: `end` detaches and answers whether this is
// the look's first end. A target that crashes or goes away ends the look with `failed`, as does
// an attach that fails; replies that arrive after that find `end` answering false.
void withTargetSession(const std::shared_ptr<Browser>& browser, const std::string& targetID, Browser::SessionEvents events,
                       std::function<void(const std::string& session, std::function<bool()> end)> body,
                       std::function<void(Error)> failed) {
    struct Look {
        std::atomic<bool> ended{false};
        std::function<void(Error)> failed;
    };
    auto look = std::make_shared<Look>();
    look->failed = std::move(failed);
    std::weak_ptr<Browser> weak = browser;
    browser->connection().send(
        "Target.attachToTarget", {{"targetId", targetID}, {"flatten", true}}, "",
        [weak, look, events = std::move(events), body = std::move(body)](Result<Json> attached) mutable {
            auto browser = weak.lock();
            if (!browser) return look->failed(terminatedError());
            if (!attached) return look->failed(attached.error());
            if (!(*attached)["sessionId"].is_string()) return look->failed(makeWebEngineError(WebEngineError::Unknown, "The engine gave no session"));
            auto session = (*attached)["sessionId"].get<std::string>();
            auto end = [weak, look, session] {
                if (look->ended.exchange(true)) return false;
                if (auto b = weak.lock()) {
                    b->removeSessionListener(session);
                    b->connection().send("Target.detachFromTarget", {{"sessionId", session}}, "", nullptr);
                }
                return true;
            };
            // Replies and events come in order on the reader thread, this one included: the
            // listener is in place before the session's first event.
            browser->addSessionListener(session, [events = std::move(events), end, look](const std::string& method, const Json& params) {
                if (method == "Inspector.targetCrashed" || method == "Inspector.detached") {
                    if (end()) look->failed(terminatedError());
                    return;
                }
                if (events) events(method, params);
            });
            body(session, end);
        });
}

std::string extensionOrigin(const std::string& identifier) { return "chrome-extension://" + identifier; }

bool isOfExtension(const std::string& urlOrOrigin, const std::string& origin) {
    return urlOrOrigin.compare(0, origin.size(), origin) == 0 && (urlOrOrigin.size() == origin.size() || urlOrOrigin[origin.size()] == '/');
}

struct ExtensionRuntimeError {
    double timestamp = 0;
    Error error;
};

// The console errors and uncaught exceptions one session reports, kept when they come from the
// extension: from a context of its origin (its worker, its pages, its content scripts' world)
// or from one of its scripts.
class ExtensionErrorCollector {
public:
    explicit ExtensionErrorCollector(std::string origin) : origin_(std::move(origin)) {}

    void handle(const std::string& method, const Json& params) {
        std::lock_guard lock(mutex_);
        if (method == "Runtime.executionContextCreated") {
            const auto& context = params["context"];
            if (context["id"].is_number_integer() && context["origin"].is_string())
                origins_[context["id"].get<std::int64_t>()] = context["origin"].get<std::string>();
        } else if (method == "Runtime.consoleAPICalled") {
            auto type = params.value("type", "");
            if (type != "error" && type != "assert") return;
            std::string message = type == "assert" ? "Assertion failed:" : "";
            if (params["args"].is_array())
                for (const auto& argument : params["args"]) {
                    std::string text = argument["value"].is_string() ? argument["value"].get<std::string>()
                                       : argument.contains("value")  ? argument["value"].dump()
                                                                     : argument.value("description", argument.value("type", ""));
                    message += (message.empty() ? "" : " ") + text;
                }
            add(params, params.value("executionContextId", std::int64_t{0}), std::move(message), topFrame(params["stackTrace"]));
        } else if (method == "Runtime.exceptionThrown") {
            const auto& details = params["exceptionDetails"];
            std::string message = details.value("text", "Uncaught");
            const auto& exception = details["exception"];
            std::string what = exception["description"].is_string() ? exception["description"].get<std::string>()
                               : exception["value"].is_string()      ? exception["value"].get<std::string>()
                               : exception.contains("value")         ? exception["value"].dump()
                                                                     : "";
            what = what.substr(0, what.find('\n'));  // the description's first line; the rest is the stack
            if (!what.empty()) message += " " + what;
            Json frame = {{"url", details.value("url", "")}, {"lineNumber", details.value("lineNumber", 0)},
                          {"columnNumber", details.value("columnNumber", 0)}};
            if (frame["url"].get<std::string>().empty()) frame = topFrame(details["stackTrace"]);
            add(params, details.value("executionContextId", std::int64_t{0}), std::move(message), frame);
        }
    }

    std::vector<ExtensionRuntimeError> errors() {
        std::lock_guard lock(mutex_);
        std::vector<ExtensionRuntimeError> kept;
        for (auto& record : records_) {
            auto origin = origins_.find(record.context);
            bool ours = (origin != origins_.end() && isOfExtension(origin->second, origin_)) || isOfExtension(record.url, origin_);
            if (!ours) continue;
            auto path = isOfExtension(record.url, origin_) && record.url.size() > origin_.size() ? record.url.substr(origin_.size() + 1) : record.url;
            auto description = record.message;
            if (!path.empty())
                description += " (" + path + ":" + std::to_string(record.line + 1) + ":" + std::to_string(record.column + 1) + ")";
            auto error = makeWebEngineError(WebEngineError::JavaScriptException, std::move(description));
            error.set(kExtensionErrorSourceKey, Value(path));
            error.set(kExtensionErrorLineKey, Value(static_cast<std::int64_t>(record.line + 1)));
            error.set(kExtensionErrorColumnKey, Value(static_cast<std::int64_t>(record.column + 1)));
            kept.push_back({record.timestamp, std::move(error)});
        }
        return kept;
    }

private:
    struct Record {
        double timestamp;
        std::int64_t context;
        std::string message;
        std::string url;
        std::int64_t line;
        std::int64_t column;
    };
    static Json topFrame(const Json& stackTrace) {
        if (stackTrace.is_object() && stackTrace["callFrames"].is_array() && !stackTrace["callFrames"].empty())
            return stackTrace["callFrames"][0];
        return Json::object();
    }
    void add(const Json& params, std::int64_t context, std::string message, const Json& frame) {
        records_.push_back({params.value("timestamp", 0.0), context, std::move(message), frame.value("url", ""),
                            frame.value("lineNumber", std::int64_t{0}), frame.value("columnNumber", std::int64_t{0})});
    }

    const std::string origin_;
    std::mutex mutex_;
    std::map<std::int64_t, std::string> origins_;
    std::vector<Record> records_;
};

// The runtime errors of the extension `identifier` in the targets of `browser` that can hold
// them: its workers, and every page, frame and background page (of `context` when not empty).
void collectExtensionErrors(const std::shared_ptr<Browser>& browser, const std::string& context, const std::string& identifier,
                            std::function<void(Result<std::vector<Error>>)> completion) {
    std::weak_ptr<Browser> weak = browser;
    browser->connection().send("Target.getTargets", Json::object(), "", [weak, context, identifier, completion = std::move(completion)](Result<Json> listed) {
        auto browser = weak.lock();
        if (!browser) return completion(terminatedError());
        if (!listed) return completion(listed.error());
        const auto origin = extensionOrigin(identifier);
        std::vector<std::string> targets;
        if ((*listed)["targetInfos"].is_array())
            for (const auto& info : (*listed)["targetInfos"]) {
                auto type = info.value("type", "");
                bool worker = type == "service_worker" || type == "shared_worker" || type == "worker";
                bool page = type == "page" || type == "iframe" || type == "background_page";
                if (worker ? !isOfExtension(info.value("url", ""), origin) : !page) continue;
                if (!context.empty() && info.value("browserContextId", "") != context) continue;
                targets.push_back(info.value("targetId", ""));
            }
        struct Gathering {
            std::mutex mutex;
            std::size_t remaining = 0;
            std::vector<ExtensionRuntimeError> errors;
            std::function<void(Result<std::vector<Error>>)> completion;
        };
        auto gathering = std::make_shared<Gathering>();
        gathering->remaining = targets.size();
        gathering->completion = completion;
        auto finishOne = [gathering](std::vector<ExtensionRuntimeError> errors) {
            std::vector<ExtensionRuntimeError> all;
            {
                std::lock_guard lock(gathering->mutex);
                for (auto& e : errors) gathering->errors.push_back(std::move(e));
                if (--gathering->remaining > 0) return;
                all = std::move(gathering->errors);
            }
            std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
            std::vector<Error> ordered;
            for (auto& e : all) ordered.push_back(std::move(e.error));
            gathering->completion(std::move(ordered));
        };
        if (targets.empty()) return completion(std::vector<Error>{});
        for (const auto& target : targets) {
            auto collector = std::make_shared<ExtensionErrorCollector>(origin);
            withTargetSession(
                browser, target, [collector](const std::string& method, const Json& params) { collector->handle(method, params); },
                [weak, collector, finishOne](const std::string& session, std::function<bool()> end) {
                    auto browser = weak.lock();
                    if (!browser) return finishOne({});
                    // The console hands over what it kept before this reply.
                    browser->connection().send("Runtime.enable", Json::object(), session, [collector, finishOne, end](Result<Json>) {
                        if (end()) finishOne(collector->errors());
                    });
                },
                // A target that went away in the meantime has nothing more to say.
                [finishOne, collector](Error) { finishOne(collector->errors()); });
        }
    });
}

// Scripts run in an extension's background worker. A worker's context is reported before its
// global scope is set up (until its script has loaded, the global has no timers and no API):
// each script answers "starting" there. A context that stands but lacks the extension's API (a
// busy machine shows it) it waits for, up to five seconds.
constexpr std::string_view kWorkerPrologue = R"(
    if (typeof setTimeout !== "function") return "starting";
    for (let i = 0; i < 100 && typeof chrome === "undefined"; ++i) await new Promise((done) => setTimeout(done, 50));
    if (typeof chrome === "undefined") return "no api";
    const action = chrome.action || chrome.browserAction;
)";

// Hands the action's click to the extension's background: its listeners get the front tab of the
// last focused window, unless the action shows a popup there (which the host presents).
constexpr std::string_view kDispatchActionClickScript = R"(
    if (!action || !action.onClicked) return "no action";
    const [tab] = await chrome.tabs.query({active: true, lastFocusedWindow: true});
    if (!tab) return "no tab";
    if (await action.getPopup({tabId: tab.id})) return "popup";
    action.onClicked.dispatch(tab);
    return "dispatched";
)";

// Reads the action as it stands for the front tab of the window WINDOW (the default action when
// that window has none): one JSON text.
constexpr std::string_view kReadActionStateScript = R"(
    if (!action) return "no action";
    let tab;
    try { [tab] = await chrome.tabs.query({active: true, windowId: WINDOW}); } catch (e) {}
    const details = tab ? {tabId: tab.id} : {};
    const enabled = action.isEnabled ? await action.isEnabled(tab ? tab.id : undefined) : true;
    return JSON.stringify({badgeText: await action.getBadgeText(details), badgeBackgroundColor: await action.getBadgeBackgroundColor(details),
                           title: await action.getTitle(details), enabled, popup: await action.getPopup(details)});
)";

std::string workerScript(std::string_view body) { return "(async () => {" + std::string(kWorkerPrologue) + std::string(body) + "})()"; }

// How long a script waits for a starting worker's global scope.
constexpr auto kWorkerStartWait = std::chrono::seconds(5);

// One script on its way into the worker, through a session of our own. The worker's events and
// the evaluation's answers all come on the reader thread.
struct WorkerEvaluation {
    std::mutex mutex;
    std::string script;
    // The script's answer (a text), or why it had none; `false`: the worker never stood.
    std::function<void(Result<std::optional<std::string>>)> completion;
    std::string session;
    std::function<bool()> end;
    std::int64_t context = 0;  // the worker's newest context, 0 while it has none
    bool scriptLoaded = false;
    bool evaluating = false;
    // The worker's script loaded or its context changed while the script was being evaluated:
    // a "starting" answer or a lost context is then tried again at once.
    bool changed = false;
    std::optional<std::chrono::steady_clock::time_point> giveUp;
};

void evaluateInWorker(const std::weak_ptr<Browser>& weak, const std::shared_ptr<WorkerEvaluation>& run) {
    std::string session;
    std::function<bool()> end;
    std::int64_t context = 0;
    {
        std::lock_guard lock(run->mutex);
        if (run->evaluating || run->session.empty() || run->context == 0) return;
        run->evaluating = true;
        run->changed = false;
        if (!run->giveUp) run->giveUp = std::chrono::steady_clock::now() + kWorkerStartWait;
        session = run->session;
        end = run->end;
        context = run->context;
    }
    auto browser = weak.lock();
    if (!browser) {
        if (end()) run->completion(terminatedError());
        return;
    }
    Json params = {{"expression", run->script}, {"contextId", context}, {"awaitPromise", true}, {"returnByValue", true}};
    browser->connection().send("Runtime.evaluate", std::move(params), session, [weak, run, end, context](Result<Json> evaluated) {
        const bool starting = evaluated && !evaluated->contains("exceptionDetails") && (*evaluated)["result"]["value"] == "starting";
        if (starting || !evaluated) {
            bool again = false, late = false;
            {
                std::lock_guard lock(run->mutex);
                run->evaluating = false;
                late = std::chrono::steady_clock::now() >= *run->giveUp;
                // A context that went away mid-call is tried again once the worker has another.
                again = starting ? run->changed || run->scriptLoaded : run->context != context;
            }
            if (late) {
                if (!end()) return;
                return starting ? run->completion(std::optional<std::string>()) : run->completion(evaluated.error());
            }
            if (again) return evaluateInWorker(weak, run);
            if (starting) return;  // the worker's script loading, or its next context, tries again
        }
        if (!end()) return;
        if (!evaluated) return run->completion(evaluated.error());
        if (evaluated->contains("exceptionDetails")) {
            const auto& details = (*evaluated)["exceptionDetails"];
            std::string reason = details.contains("exception") ? details["exception"].value("description", "") : "";
            if (reason.empty()) reason = details.value("text", "");
            return run->completion(makeWebEngineError(WebEngineError::JavaScriptException, reason));
        }
        const auto& value = (*evaluated)["result"]["value"];
        run->completion(std::optional<std::string>(value.is_string() ? value.get<std::string>() : std::string()));
    });
}

// Runs `script` in the running background worker of the extension `identifier`; the completion
// gets none when no worker of the extension runs.
void evaluateInExtensionWorker(const std::shared_ptr<Browser>& browser, const std::string& identifier, std::string script,
                               std::function<void(Result<std::optional<std::string>>)> completion) {
    std::weak_ptr<Browser> weak = browser;
    browser->connection().send("Target.getTargets", Json::object(), "",
                               [weak, identifier, script = std::move(script), completion = std::move(completion)](Result<Json> listed) mutable {
        auto browser = weak.lock();
        if (!browser) return completion(terminatedError());
        if (!listed) return completion(listed.error());
        std::string worker;
        if ((*listed)["targetInfos"].is_array())
            for (const auto& info : (*listed)["targetInfos"])
                if (info.value("type", "") == "service_worker" && isOfExtension(info.value("url", ""), extensionOrigin(identifier)))
                    worker = info.value("targetId", "");
        if (worker.empty()) return completion(std::optional<std::string>());
        // The script runs once the worker's context stands: a worker still starting has none yet.
        auto run = std::make_shared<WorkerEvaluation>();
        run->script = std::move(script);
        run->completion = completion;
        withTargetSession(
            browser, worker,
            [weak, run](const std::string& method, const Json& params) {
                {
                    std::lock_guard lock(run->mutex);
                    if (method == "Runtime.executionContextCreated" && params["context"]["id"].is_number_integer()) {
                        run->context = params["context"]["id"].get<std::int64_t>();
                    } else if (method == "Runtime.executionContextDestroyed") {
                        if (params.value("executionContextId", std::int64_t{0}) == run->context) run->context = 0;
                    } else if (method == "Runtime.executionContextsCleared") {
                        run->context = 0;
                    } else if (method == "Inspector.workerScriptLoaded") {
                        run->scriptLoaded = true;
                    } else {
                        return;
                    }
                    if (run->evaluating) run->changed = true;
                }
                evaluateInWorker(weak, run);
            },
            [weak, run](const std::string& session, std::function<bool()> end) {
                {
                    std::lock_guard lock(run->mutex);
                    run->session = session;
                    run->end = end;
                }
                if (auto browser = weak.lock()) browser->connection().send("Runtime.enable", Json::object(), session, nullptr);
            },
            [completion](Error error) { completion(std::move(error)); });
    });
}

void dispatchExtensionActionClick(const std::shared_ptr<Browser>& browser, const std::string& identifier, std::function<void(Result<bool>)> completion) {
    // No background running: nothing listens for the click.
    evaluateInExtensionWorker(browser, identifier, workerScript(kDispatchActionClickScript),
                              [completion = std::move(completion)](Result<std::optional<std::string>> answer) {
                                  if (!answer) {
                                      auto error = answer.error();
                                      if (!isWebEngineError(error, WebEngineError::JavaScriptException)) return completion(std::move(error));
                                      const auto reason = error.localizedDescription();
                                      return completion(makeWebEngineError(WebEngineError::JavaScriptException,
                                                                           "The extension's background could not take the click" +
                                                                               (reason.empty() ? "" : ": " + reason)));
                                  }
                                  completion(*answer && **answer == "dispatched");
                              });
}

// The action state of a JSON text the read script answered.
std::optional<ExtensionActionState> extensionActionStateFromJSON(const std::string& text) {
    Json state = Json::parse(text, nullptr, false);
    if (!state.is_object()) return std::nullopt;
    ExtensionActionState read;
    if (state["badgeText"].is_string()) read.badgeText = state["badgeText"].get<std::string>();
    if (state["title"].is_string()) read.title = state["title"].get<std::string>();
    if (state["popup"].is_string()) read.popup = state["popup"].get<std::string>();
    if (state["enabled"].is_boolean()) read.enabled = state["enabled"].get<bool>();
    const auto& color = state["badgeBackgroundColor"];
    if (color.is_array() && color.size() == 4) {
        std::array<std::uint8_t, 4> rgba{};
        bool valid = true;
        for (std::size_t i = 0; i < 4; ++i) {
            if (!color[i].is_number()) valid = false;
            else rgba[i] = static_cast<std::uint8_t>(std::clamp(color[i].get<double>(), 0.0, 255.0));
        }
        // A colour nobody set reads as transparent black.
        if (valid && rgba != std::array<std::uint8_t, 4>{0, 0, 0, 0}) read.badgeBackgroundColor = rgba;
    }
    // The popup is the page's path within the extension.
    const std::string prefix = "chrome-extension://";
    if (read.popup.starts_with(prefix)) {
        auto slash = read.popup.find('/', prefix.size());
        read.popup = slash == std::string::npos ? std::string() : read.popup.substr(slash + 1);
    }
    return read;
}

// The world that holds a page's media to a user's action, and its watch: a playback that starts
// while the frame has no user's activation is paused (autoplay attributes and scripts' play()).
constexpr const char* kMediaPolicyWorldName = "LumoraMediaPolicy";
constexpr std::string_view kMediaUserActionScript = R"((() => {
    window.addEventListener("play", (event) => {
        const media = event.target;
        if (media instanceof HTMLMediaElement && !navigator.userActivation.isActive) media.pause();
    }, true);
})();)";

// The world that hears where a windowed page's viewport stands in its window: a trusted pointer
// event the main frame hears carries the screen place of its point (in the screen's units) and
// its place in the page (in CSS pixels, which the view shows at its zoom, the device pixel ratio
// of a view of device scale 1, times its magnification from the pinch's pan). Less the
// window's own screen place at that moment, that is the viewport's top left in the window, which
// a later move of the window leaves as it is. It only listens (passive, in the capture phase),
// so the page sees nothing of it; a page's own script cannot write what it keeps.
constexpr const char* kScreenPlaceWorldName = "LumoraScreenPlace";
constexpr std::string_view kScreenPlaceWatchScript = R"((() => {
    if (window !== window.top) return;
    const heard = (event) => {
        if (!event.isTrusted) return;
        const shown = visualViewport, scale = devicePixelRatio * shown.scale;
        globalThis.__lumoraScreenPlace = {x: event.screenX - (event.clientX - shown.offsetLeft) * scale - screenX,
                                          y: event.screenY - (event.clientY - shown.offsetTop) * scale - screenY};
    };
    for (const type of ["mousemove", "mousedown", "mouseup", "pointermove", "pointerdown", "pointerup"])
        window.addEventListener(type, heard, {capture: true, passive: true});
})();)";

// A page whose scripts may not open windows on their own: in the page world of every frame,
// window.open answers no window unless the person's activation is under way (a click, a key).
// The guarded function cannot be replaced or deleted by the page; the engine's own world keeps
// the engine's window.open.
constexpr std::string_view kNoAutomaticWindowsScript = R"((() => {
    const engineOpen = window.open;
    Object.defineProperty(window, "open", {
        value: function open(...args) { return navigator.userActivation.isActive ? Reflect.apply(engineOpen, window, args) : null; },
        writable: false, configurable: false,
    });
})();)";

// Frames of another site run in a process of their own; a page's session, and each of theirs,
// attaches them as they start (paused until they got what the page's frames get).
const Json kFrameAutoAttach = {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true},
                               {"filter", Json::array({{{"type", "iframe"}}})}};

// `Fetch.enable` pausing every request before it is sent.
// The engine's web authentication turned to its virtual environment, which holds no
// authenticator and shows nothing: a request the host does not answer reaches nobody.
const Json kNoEngineWebAuthentication = {{"enableUI", false}};
const Json kPauseEveryRequest = {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}};

struct ExecutionContext {
    std::string frameID;
    std::string worldName;  // "" for the page world
    std::string session;    // "" for the page's own session
    std::int64_t engineID = 0;  // the context's id in its session (ids of two sessions can be equal)
};

// Where an evaluation runs: a context's id in its session ("" for the page's own).
struct ContextRef {
    std::string session;
    std::int64_t id = 0;
};

class ChromiumPage : public PageBackend, public std::enable_shared_from_this<ChromiumPage> {
public:
    ChromiumPage(std::shared_ptr<Browser> browser, std::string browserContextID, std::weak_ptr<PageClient> client,
                 std::function<void(const std::string& origin)> sawOrigin)
        : browser_(std::move(browser)), browserContextID_(std::move(browserContextID)), client_(std::move(client)),
          sawOrigin_(std::move(sawOrigin)) {}

    ~ChromiumPage() override { close(); }

    void start(const PageOptions& options) {
        {
            std::lock_guard lock(mutex_);
            pageScriptsDisabled_ = !options.pageScriptsEnabled;
            allowedNetworkHosts_ = options.allowedNetworkHosts;
            limitsHosts_ = allowedNetworkHosts_.has_value();
            refusesImages_ = !options.loadsImagesAutomatically;
            mediaNeedsUserAction_ = options.mediaPlaybackRequiresUserAction;
            runsWhenInactive_ = options.runsWhenInactive;
            refusesAutomaticWindows_ = !options.scriptsOpenWindowsAutomatically;
            refusesRefreshes_ = !options.followsRefreshes;
            noEngineWebAuthentication_ = !engineWebAuthenticationEnabled();
        }
        if (options.plugIn) {
            FrameInfo main;
            main.isMainFrame = true;
            auto context = std::make_shared<WebProcessPlugInBrowserContextController>(options.groupIdentifier, "", main,
                                                                                      options.remoteObjectRegistry);
            {
                std::lock_guard lock(mutex_);
                plugIn_ = options.plugIn;
                plugInContext_ = context;
            }
            options.plugIn->didCreateBrowserContextController(context);
        }
        // A page related to a live page of the same context is opened by that page, so it
        // starts in the renderer that page already has instead of waiting for a new one.
        auto related = std::dynamic_pointer_cast<ChromiumPage>(options.related);
        if (related && related->browser_ == browser_ && related->browserContextID_ == browserContextID_) {
            std::weak_ptr<ChromiumPage> weak = weak_from_this();
            int width = options.width, height = options.height;
            // A page of a window of its own opens as a popup window of that size.
            const std::string features =
                options.opensWindow ? "popup,width=" + std::to_string(width) + ",height=" + std::to_string(height) : std::string();
            related->openRelatedTarget(features, [weak, width, height](std::optional<std::string> target) {
                auto self = weak.lock();
                if (!self) return;
                if (target) self->attachTo(*target, width, height, true);
                else self->createTarget(width, height);
            });
            return;
        }
        {
            std::lock_guard lock(mutex_);
            opensWindow_ = options.opensWindow;
        }
        createTarget(options.width, options.height);
    }

    void createTarget(int width, int height) {
        bool window;
        {
            std::lock_guard lock(mutex_);
            window = opensWindow_;
        }
        if (browserContextID_.empty() && !window)
            if (auto initial = browser_->takeInitialTarget()) return attachTo(*initial, width, height, false);
        // The size is the device metrics set once attached (a target size is refused for a
        // context that has no window yet); a page of its own window has the window made to it.
        Json params = {{"url", "about:blank"}};
        if (!browserContextID_.empty()) params["browserContextId"] = browserContextID_;
        if (window) {
            params["newWindow"] = true;
            params["width"] = width;
            params["height"] = height;
        }
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        browser_->connection().send("Target.createTarget", params, "", [weak, width, height](Result<Json> created) {
            auto self = weak.lock();
            if (!self) return;
            if (!created || !(*created)["targetId"].is_string())
                return self->failStart(created ? makeWebEngineError(WebEngineError::Unknown, "The engine made no page") : created.error());
            self->attachTo((*created)["targetId"].get<std::string>(), width, height, false);
        });
    }

    void attachTo(const std::string& target, int width, int height, bool opened) {
        {
            std::lock_guard lock(mutex_);
            targetID_ = target;
            if (closed_) {
                browser_->connection().send("Target.closeTarget", {{"targetId", target}}, "", nullptr);
                return;
            }
        }
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        browser_->connection().send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, "",
                                    [weak, width, height, opened](Result<Json> attached) {
            auto self = weak.lock();
            if (!self) return;
            if (!attached || !(*attached)["sessionId"].is_string())
                return self->failStart(attached ? makeWebEngineError(WebEngineError::Unknown, "The engine gave no session") : attached.error());
            self->attached((*attached)["sessionId"].get<std::string>(), width, height, opened);
        });
    }

    // Opens a blank page from this one (the engine's world, as a user gesture, so no popup
    // blocker refuses it), with the window features given (none: a tab), and answers its
    // target, or none when this page cannot.
    void openRelatedTarget(const std::string& features, std::function<void(std::optional<std::string>)> done) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        whenReady([weak, features, done = std::move(done)](bool ok) mutable {
            auto self = weak.lock();
            if (!ok || !self) return done(std::nullopt);
            self->resolveContext("", kEngineWorldName, [weak, features, done = std::move(done)](Result<ContextRef> context) mutable {
                auto self = weak.lock();
                if (!self || !context) return done(std::nullopt);
                Json params = {{"expression", "window.open('about:blank', '_blank', " + Json(features).dump() + ") !== null"}, {"contextId", context->id},
                               {"userGesture", true}, {"returnByValue", true}};
                self->command("Runtime.evaluate", std::move(params), [weak, done = std::move(done)](Result<Json> r) mutable {
                    auto self = weak.lock();
                    if (!self || !r || !(*r)["result"].value("value", false)) return done(std::nullopt);
                    std::string opener;
                    {
                        std::lock_guard lock(self->mutex_);
                        opener = self->targetID_;
                    }
                    // The new page is the one this page opened that no session has attached yet.
                    Json pages = {{"filter", Json::array({{{"type", "page"}}})}};
                    std::weak_ptr<Browser> browser = self->browser_;
                    self->browser_->connection().send("Target.getTargets", std::move(pages), "", [browser, opener, done = std::move(done)](Result<Json> targets) {
                        auto b = browser.lock();
                        if (targets && b)
                            for (const auto& t : (*targets)["targetInfos"])
                                if (t.value("openerId", "") == opener && t.value("type", "") == "page" && !t.value("attached", true) &&
                                    b->claimTarget(t.value("targetId", "")))
                                    return done(t.value("targetId", ""));
                        done(std::nullopt);
                    });
                });
            });
        });
    }

    // Answers a paused request for a stand-in address with what the custom protocol loads for
    // the URL it stands for, on the session that paused it; off the reader thread, since a
    // protocol may read files.
    void serveCustomScheme(const std::string& requestID, const std::string& customURL, const std::string& session) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        dispatch::Queue::global()->async([weak, requestID, customURL, session] {
            auto self = weak.lock();
            if (!self) return;
            CustomSchemeLoad load;
            auto parsed = URL::parse(customURL);
            bool handled = parsed && startURLProtocolLoad(URLRequest(*parsed), load);
            if (!handled || load.error || !load.finished || !load.response)
                return self->commandIn(session, "Fetch.failRequest", {{"requestId", requestID}, {"errorReason", handled ? "Failed" : "NameNotResolved"}}, nullptr);
            Json headers = Json::array({{{"name", "Cache-Control"}, {"value", "no-store"}}});
            if (load.response->mimeType) {
                std::string type = *load.response->mimeType;
                if (load.response->textEncodingName) type += "; charset=" + *load.response->textEncodingName;
                headers.push_back({{"name", "Content-Type"}, {"value", type}});
            }
            self->commandIn(session, "Fetch.fulfillRequest", {{"requestId", requestID}, {"responseCode", 200}, {"responseHeaders", headers},
                                                             {"body", base64Encode(load.body)}}, nullptr);
        });
    }

    // From now on every request of the page is answered with an empty document of ours, so the
    // page can be opened at any origin without fetching anything (the engine's storage of an
    // origin is reached only from a frame of that origin).
    void serveEmptyDocuments(std::function<void(Status)> done) {
        {
            std::lock_guard lock(mutex_);
            servesEmptyDocuments_ = true;
        }
        command("Fetch.enable", kPauseEveryRequest, [done = std::move(done)](Result<Json> r) { done(r ? Status::success() : Status(r.error())); });
    }

    void setContent(PageContent content) override {
        whenReady([self = shared_from_this(), content = std::move(content)](bool ok) mutable {
            if (ok) self->install(std::move(content));
        });
    }

    void setUserStyleSheets(std::vector<PageStyleSheet> sheets) override {
        // A picture of an element asked for earlier shows the element as it was then.
        if (holdForPictures([weak = weak_from_this(), sheets]() mutable {
                if (auto self = weak.lock()) self->setUserStyleSheets(std::move(sheets));
            }))
            return;
        std::string source = userStyleSheetScript(sheets);
        std::optional<std::string> oldScript;
        std::uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            // Nothing was ever applied: nothing to take out of the documents either.
            if (sheets.empty() && styleSheetGeneration_ == 0) return;
            oldScript = std::exchange(styleSheetScriptID_, std::nullopt);
            generation = ++styleSheetGeneration_;
            styleSheetSource_ = sheets.empty() ? std::string() : source;
            styleSheetsNow_ = source;
        }
        refreshFrameSessions();
        if (oldScript) command("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", *oldScript}}, nullptr);
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        if (!sheets.empty()) {
            command("Page.addScriptToEvaluateOnNewDocument", {{"source", source}, {"worldName", kEngineWorldName}}, [weak, generation](Result<Json> r) {
                auto self = weak.lock();
                if (!self || !r || !(*r)["identifier"].is_string()) return;
                std::string id = (*r)["identifier"].get<std::string>();
                {
                    std::lock_guard lock(self->mutex_);
                    if (self->styleSheetGeneration_ == generation) {
                        self->styleSheetScriptID_ = id;
                        return;
                    }
                }
                // A newer set of sheets came meanwhile.
                self->command("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}}, nullptr);
            });
        }
        // The documents shown now take the sheets at once.
        frames([weak, source](Result<std::vector<FrameInfo>> frames) {
            auto self = weak.lock();
            if (!self || !frames) return;
            for (const auto& frame : *frames) {
                Evaluation e;
                e.frameID = frame.isMainFrame ? std::string() : frame.frameID;
                e.worldName = kEngineWorldName;
                e.source = source;
                self->evaluate(std::move(e), [](Result<Value>) {});
            }
        });
    }

    void navigate(const std::string& url) override {
        {
            std::lock_guard lock(mutex_);
            pendingDocument_.reset();
        }
        navigateTo(url);
    }

    // The engine keeps no account of whom a load was made for: the attribution goes as far as
    // the page's bundle, whose load delegate sees it on the main frame's document requests of
    // this navigation (its redirects too).
    void navigateWithAttribution(const std::string& url, URLRequest::Attribution attribution) override {
        {
            std::lock_guard lock(mutex_);
            pendingDocument_.reset();
        }
        navigateTo(url, attribution);
    }

    void setAllowedNetworkHosts(std::optional<std::vector<std::string>> hosts) override {
        bool enable;
        {
            // Interception stays on once the page had a limit (a later load may have one again).
            std::lock_guard lock(mutex_);
            enable = hosts && !interceptsRequests();
            limitsHosts_ = limitsHosts_ || hosts.has_value();
            allowedNetworkHosts_ = std::move(hosts);
        }
        // Sent before the navigation that follows, so the new document's requests are paused.
        if (enable) command("Fetch.enable", kPauseEveryRequest, nullptr);
    }

    void navigateTo(const std::string& url, URLRequest::Attribution attribution = URLRequest::Attribution::Developer) {
        std::uint64_t generation;
        {
            // After a renderer crash the target stays; a navigation starts a new renderer.
            std::lock_guard lock(mutex_);
            generation = ++navigationGeneration_;
            documentAttribution_ = attribution;
            // The host's load is decided on its side: no decision of the page's holds it.
            navigationDecision_.reset();
            if (terminated_ && ready_ && !targetClosed_ && browser_->alive()) {
                terminated_ = false;
                contexts_.clear();
            }
        }
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        std::optional<std::string> standIn = customSchemeStandInURL(url);
        if (standIn) {
            // Requests are paused from now on, so the stand-in's are answered by the protocol.
            {
                std::lock_guard lock(mutex_);
                servesCustomSchemes_ = true;
            }
            command("Fetch.enable", kPauseEveryRequest, nullptr);
        }
        command("Page.navigate", {{"url", standIn.value_or(url)}}, [weak, generation](Result<Json> r) {
            auto self = weak.lock();
            if (!self) return;
            auto client = self->client_.lock();
            if (!client) return;
            {
                // A navigation stopped or replaced since is over for the view: what the engine
                // answers for it now (its abort, mostly) must not end the load after it.
                std::lock_guard lock(self->mutex_);
                if (self->navigationGeneration_ != generation) return;
            }
            if (!r) return client->pageDidFailProvisionalNavigation(r.error());
            if (auto e = r->find("errorText"); e != r->end() && e->is_string() && !e->get<std::string>().empty()) {
                std::string text = e->get<std::string>();
                if (text == "net::ERR_ABORTED")
                    return client->pageDidFailProvisionalNavigation(Error::withDescription(std::string(kURLErrorDomain), kURLErrorCancelled, text));
                return client->pageDidFailProvisionalNavigation(makeWebEngineError(WebEngineError::NavigationFailed, text));
            }
            std::lock_guard lock(self->mutex_);
            self->navigating_ = true;
        });
    }

    void navigateWithDocument(const std::string& url, const std::string& html) override {
        // Only http and https requests are paused: any other address would be loaded itself.
        auto parsed = URL::parse(url);
        if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return PageBackend::navigateWithDocument(url, html);
        {
            // The next main-frame document request is answered with the HTML; requests are
            // paused from now on so that it can be.
            std::lock_guard lock(mutex_);
            pendingDocument_ = PendingDocument{documentRequestKey(url), html};
            servesDocuments_ = true;
        }
        command("Fetch.enable", kPauseEveryRequest, nullptr);
        navigateTo(url);
    }

    void evaluate(Evaluation e, std::function<void(Result<Value>)> completion) override {
        // A visibility adjustment waits for the pictures of elements asked for before it, which
        // show the elements as they were when asked for (the picture's own wait for the page to
        // draw would otherwise let the adjustment land first).
        if (e.worldName == kVisibilityAdjustmentWorldName &&
            holdForPictures([weak = weak_from_this(), e, completion]() mutable {
                if (auto self = weak.lock()) self->evaluate(std::move(e), std::move(completion));
                else completion(terminatedError());
            }))
            return;
        inContextOf(std::move(e), std::move(completion), &ChromiumPage::evaluateIn);
    }

    void evaluateForHandles(Evaluation e, std::function<void(Result<ScriptHandlesAnswer>)> completion) override {
        inContextOf(std::move(e), std::move(completion), &ChromiumPage::handlesIn);
    }

    // Once the page is ready, runs `work` in the context of `e`'s frame and world; fails when
    // the page or that context is gone.
    template <typename Answer>
    void inContextOf(Evaluation e, std::function<void(Result<Answer>)> completion,
                     void (ChromiumPage::*work)(const ContextRef&, const Evaluation&, std::function<void(Result<Answer>)>)) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        whenReady([weak, work, e = std::move(e), completion = std::move(completion)](bool ok) mutable {
            auto self = weak.lock();
            if (!ok || !self) return completion(terminatedError());
            self->resolveContext(e.frameID, e.worldName, [weak, work, e, completion](Result<ContextRef> context) mutable {
                auto self = weak.lock();
                if (!self) return completion(terminatedError());
                if (!context) return completion(context.error());
                ((*self).*work)(*context, e, std::move(completion));
            });
        });
    }

    // The page's own frame tree, then the tree of each frame of another process (its own
    // session, its root's id the frame target's), in the order they attached.
    void frames(std::function<void(Result<std::vector<FrameInfo>>)> completion) override {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        command("Page.getFrameTree", Json::object(), [weak, completion = std::move(completion)](Result<Json> r) {
            if (!r) return completion(r.error());
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            struct Gather {
                std::mutex mutex;
                std::vector<Json> trees;
                std::size_t remaining;
            };
            auto gather = std::make_shared<Gather>();
            std::vector<std::string> sessions;
            {
                std::lock_guard lock(self->mutex_);
                for (const auto& session : self->frameSessionOrder_) sessions.push_back(session);
            }
            gather->trees.resize(sessions.size() + 1);
            gather->trees[0] = std::move(*r);
            gather->remaining = sessions.size() + 1;
            auto arrived = [gather, completion] {
                {
                    std::lock_guard lock(gather->mutex);
                    if (--gather->remaining != 0) return;
                }
                std::vector<FrameInfo> out;
                bool own = true;
                std::function<void(const Json&)> walk = [&](const Json& node) {
                    const Json& f = node["frame"];
                    FrameInfo info;
                    info.frameID = f.value("id", "");
                    info.parentFrameID = f.value("parentId", "");
                    info.url = f.value("url", "") + f.value("urlFragment", "");
                    info.name = f.value("name", "");
                    info.securityOrigin = f.value("securityOrigin", "");
                    if (auto loader = f.find("loaderId"); loader != f.end() && loader->is_string() && !loader->get<std::string>().empty())
                        info.documentIdentifier = loader->get<std::string>();
                    info.isMainFrame = own && info.parentFrameID.empty();
                    out.push_back(std::move(info));
                    if (auto children = node.find("childFrames"); children != node.end() && children->is_array())
                        for (const auto& child : *children) walk(child);
                };
                for (const auto& tree : gather->trees) {
                    if (tree.is_object() && tree.contains("frameTree")) walk(tree["frameTree"]);
                    own = false;
                }
                completion(std::move(out));
            };
            for (std::size_t i = 0; i < sessions.size(); ++i)
                // A frame that went meanwhile answers with an error and is left out.
                self->browser_->connection().send("Page.getFrameTree", Json::object(), sessions[i], [gather, i, arrived](Result<Json> tree) {
                    if (tree) {
                        std::lock_guard lock(gather->mutex);
                        gather->trees[i + 1] = std::move(*tree);
                    }
                    arrived();
                });
            arrived();
        });
    }

    void stopLoading() override {
        {
            // The stopped document's own load event, should the stop fire it, finishes nothing.
            std::lock_guard lock(mutex_);
            ++navigationGeneration_;
            navigating_ = false;
        }
        command("Page.stopLoading", Json::object(), [](Result<Json>) {});
    }

    // A device scale of 0 is the engine's own.
    void setViewSize(double width, double height) override { setViewMetrics(width, height, 0); }
    void setViewMetrics(double width, double height, double deviceScaleFactor) override {
        command("Emulation.setDeviceMetricsOverride",
                {{"width", width}, {"height", height}, {"deviceScaleFactor", deviceScaleFactor}, {"mobile", false}}, [](Result<Json>) {});
    }

    // A frozen page runs no timers or tasks until it is made active again.
    void setSuspended(bool suspended) override {
        command("Page.setWebLifecycleState", {{"state", suspended ? "frozen" : "active"}}, [](Result<Json>) {});
    }

    // Holds `work` (in order) while pictures of elements are being taken; false when none is.
    bool holdForPictures(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (picturesTaking_ == 0) return false;
        heldForPictures_.push_back(std::move(work));
        return true;
    }

    // Counts an element picture as being taken until the completion it answers is called, or
    // until kPictureHoldDeadline passes (a picture that never comes holds nothing for ever).
    std::function<void(Result<Data>)> takingPicture(std::function<void(Result<Data>)> completion) {
        {
            std::lock_guard lock(mutex_);
            ++picturesTaking_;
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        dispatch::Queue::global()->after(kPictureHoldDeadline, [weak, ended] {
            if (auto self = weak.lock()) self->pictureTaken(*ended);
        });
        return [weak, ended, completion = std::move(completion)](Result<Data> picture) {
            completion(std::move(picture));
            if (auto self = weak.lock()) self->pictureTaken(*ended);
        };
    }

    // Once no picture is being taken, what was held runs in the order it was asked for.
    void pictureTaken(std::atomic<bool>& ended) {
        if (ended.exchange(true)) return;
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(mutex_);
            if (--picturesTaking_ != 0) return;
            held.swap(heldForPictures_);
        }
        for (auto& work : held) work();
    }

    void snapshot(const SnapshotConfiguration& configuration, std::function<void(Result<Data>)> completion) override {
        if (configuration.transparentBackground) return transparentSnapshot(configuration, std::move(completion));
        if (configuration.element) completion = takingPicture(std::move(completion));
        const auto width = configuration.width;
        const auto rect = configuration.rect;
        if (configuration.element && !isMainFrame(configuration.element->frameID))
            return frameElementSnapshot(*configuration.element, width, std::move(completion));
        if (configuration.element) return elementSnapshot(configuration.element->nodeID, width, std::move(completion));
        if (!configuration.afterScreenUpdates) return capture(width, rect, std::move(completion));
        // The page's next two animation frames have been drawn once the promise settles: by
        // then what was pending when the snapshot was asked for is on the surface. The wait runs
        // in the engine's own world, out of reach of the page's scripts; a page that draws no
        // frames (hidden, or stalled) is captured after half a second as it is.
        Evaluation wait;
        wait.worldName = kEngineWorldName;
        wait.isFunction = true;
        wait.source = "function(){return new Promise(function(done){"
                      "requestAnimationFrame(function(){requestAnimationFrame(function(){done(true)})});"
                      "setTimeout(function(){done(true)},500)})}";
        wait.argumentsJSON = "[]";
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        evaluate(std::move(wait), [weak, width, rect, completion = std::move(completion)](Result<Value>) mutable {
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            self->capture(width, rect, std::move(completion));
        });
    }

    // The view's default background is made transparent for the picture (what the page
    // paints itself stays as it is), the page draws that before the capture, and the default
    // comes back afterwards, whether the capture worked or not.
    void transparentSnapshot(SnapshotConfiguration configuration, std::function<void(Result<Data>)> completion) {
        configuration.transparentBackground = false;
        configuration.afterScreenUpdates = true;
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        command("Emulation.setDefaultBackgroundColorOverride", {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}},
                [weak, configuration, completion = std::move(completion)](Result<Json> set) mutable {
                    auto self = weak.lock();
                    if (!self) return completion(terminatedError());
                    if (!set) return completion(set.error());
                    self->snapshot(configuration, [weak, completion = std::move(completion)](Result<Data> picture) mutable {
                        auto self = weak.lock();
                        if (!self) return completion(std::move(picture));
                        self->command("Emulation.setDefaultBackgroundColorOverride", Json::object(),
                                      [picture = std::move(picture), completion = std::move(completion)](Result<Json>) mutable {
                                          completion(std::move(picture));
                                      });
                    });
                });
    }

    // The element alone: in the engine's world, every box of the document but the element and
    // its descendants stops painting (the element keeps the visibility it had), the page draws
    // that, and the element's border box is captured; then the page paints as before, whether
    // the capture worked or not.
    void elementSnapshot(std::int64_t nodeID, std::optional<double> width, std::function<void(Result<Data>)> completion) {
        Evaluation isolate;
        isolate.worldName = kEngineWorldName;
        isolate.isFunction = true;
        isolate.source = kIsolateElementForSnapshot;
        isolate.argumentsJSON = "[]";
        isolate.elementArguments = {nodeID};
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        evaluate(std::move(isolate), [weak, width, completion = std::move(completion)](Result<Value> box) mutable {
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            if (!box) return completion(box.error());
            const auto* rect = box->asArray();
            std::array<double, 4> clip{};
            bool valid = rect && rect->size() >= 4;
            for (std::size_t i = 0; valid && i < 4; ++i) {
                auto number = (*rect)[i].asDouble();
                valid = number.has_value();
                if (valid) clip[i] = *number;
            }
            auto restore = [weak](std::function<void()> then) {
                auto self = weak.lock();
                if (!self) return then();
                Evaluation undo;
                undo.worldName = kEngineWorldName;
                undo.source = kRestoreAfterElementSnapshot;
                self->evaluate(std::move(undo), [then = std::move(then)](Result<Value>) { then(); });
            };
            if (!valid || clip[2] <= 0 || clip[3] <= 0)
                return restore([completion = std::move(completion)] { completion(makeWebEngineError(WebEngineError::Unknown, "The element has no box")); });
            Json params = {{"format", "png"},
                           {"fromSurface", true},
                           {"clip", {{"x", clip[0]}, {"y", clip[1]}, {"width", clip[2]}, {"height", clip[3]}, {"scale", clipScale(width, clip[2])}}}};
            self->command("Page.captureScreenshot", std::move(params), [restore, completion = std::move(completion)](Result<Json> r) mutable {
                restore([r = std::move(r), completion = std::move(completion)] { completion(screenshotData(r)); });
            });
        });
    }

    // An element inside a frame alone: the element is isolated in its frame's document, and in
    // each document above it the element showing the frame below is (what else those documents
    // draw is left out too). The capture is of the element's box where the view shows it; then
    // every document paints as before, whether the capture worked or not.
    struct FrameIsolation {
        std::vector<std::pair<std::string, std::int64_t>> steps;  // (frame, element to keep painting), innermost first
        std::size_t done = 0;
        std::array<double, 6> innermost{};  // the element's box (see kIsolateElementForSnapshot)
        std::array<double, 6> outermost{};  // the main document's frame element's box
        std::optional<double> width;         // the width the box is drawn at, if not its own
        std::function<void(Result<Data>)> completion;
    };

    void frameElementSnapshot(const ElementHandle& element, std::optional<double> width, std::function<void(Result<Data>)> completion) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        frames([weak, element, width, completion = std::move(completion)](Result<std::vector<FrameInfo>> frames) mutable {
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            if (!frames) return completion(frames.error());
            // The frames from the element's up to the one whose parent is the main frame.
            std::vector<std::string> chain;
            for (std::string frame = element.frameID; !self->isMainFrame(frame);) {
                auto info = std::find_if(frames->begin(), frames->end(), [&](const FrameInfo& f) { return f.frameID == frame; });
                if (info == frames->end() || chain.size() > frames->size())
                    return completion(makeWebEngineError(WebEngineError::FrameNotFound, "The element's frame is not in this page"));
                chain.push_back(frame);
                frame = info->parentFrameID;
            }
            auto isolation = std::make_shared<FrameIsolation>();
            isolation->steps.emplace_back(element.frameID, element.nodeID);
            isolation->width = width;
            isolation->completion = std::move(completion);
            self->findFrameOwners(isolation, std::move(chain), 0, std::move(*frames));
        });
    }

    // The element showing each frame of `chain` from the `next`-th on, in its parent's document.
    void findFrameOwners(const std::shared_ptr<FrameIsolation>& isolation, std::vector<std::string> chain, std::size_t next,
                         std::vector<FrameInfo> frames) {
        if (next == chain.size()) return isolateNext(isolation);
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        const std::string frame = chain[next];
        frameOwner(frame, [weak, isolation, chain = std::move(chain), next, frames = std::move(frames)](Result<std::int64_t> owner) mutable {
            auto self = weak.lock();
            if (!self) return isolation->completion(terminatedError());
            if (!owner) return isolation->completion(owner.error());
            auto info = std::find_if(frames.begin(), frames.end(), [&](const FrameInfo& f) { return f.frameID == chain[next]; });
            const std::string parent = info->parentFrameID.empty() || self->isMainFrame(info->parentFrameID) ? std::string() : info->parentFrameID;
            isolation->steps.emplace_back(parent, *owner);
            self->findFrameOwners(isolation, std::move(chain), next + 1, std::move(frames));
        });
    }

    void isolateNext(const std::shared_ptr<FrameIsolation>& isolation) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        if (isolation->done == isolation->steps.size()) return captureIsolatedFrameElement(isolation);
        const auto& [frame, node] = isolation->steps[isolation->done];
        Evaluation isolate;
        isolate.frameID = frame;
        isolate.worldName = kEngineWorldName;
        isolate.isFunction = true;
        isolate.source = kIsolateElementForSnapshot;
        isolate.argumentsJSON = "[]";
        isolate.elementArguments = {node};
        evaluate(std::move(isolate), [weak, isolation](Result<Value> box) {
            auto self = weak.lock();
            if (!self) return isolation->completion(terminatedError());
            const auto* rect = box ? box->asArray() : nullptr;
            std::array<double, 6> numbers{};
            bool valid = rect && rect->size() == 6;
            for (std::size_t i = 0; valid && i < 6; ++i) {
                auto number = (*rect)[i].asDouble();
                valid = number.has_value();
                if (valid) numbers[i] = *number;
            }
            ++isolation->done;
            if (!valid) return self->restoreIsolated(isolation, box ? makeWebEngineError(WebEngineError::Unknown, "The element has no box") : box.error());
            if (isolation->done == 1) isolation->innermost = numbers;
            isolation->outermost = numbers;
            self->isolateNext(isolation);
        });
    }

    // The element's box where the view shows it: its frame's place in the view, then its place
    // in the frame, in the main document's coordinates (the main document's scroll added).
    void captureIsolatedFrameElement(const std::shared_ptr<FrameIsolation>& isolation) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        frameRect(isolation->steps.front().first, [weak, isolation](Result<Rect> frame) {
            auto self = weak.lock();
            if (!self) return isolation->completion(terminatedError());
            if (!frame) return self->restoreIsolated(isolation, frame.error());
            const auto& element = isolation->innermost;
            const auto& top = isolation->outermost;
            const double scrollX = top[0] - top[4], scrollY = top[1] - top[5];
            if (element[2] <= 0 || element[3] <= 0)
                return self->restoreIsolated(isolation, makeWebEngineError(WebEngineError::Unknown, "The element has no box"));
            Json params = {{"format", "png"},
                           {"fromSurface", true},
                           {"clip",
                            {{"x", frame->x + element[4] + scrollX},
                             {"y", frame->y + element[5] + scrollY},
                             {"width", element[2]},
                             {"height", element[3]},
                             {"scale", clipScale(isolation->width, element[2])}}}};
            self->command("Page.captureScreenshot", std::move(params), [weak, isolation](Result<Json> r) {
                auto self = weak.lock();
                if (!self) return isolation->completion(terminatedError());
                self->restoreIsolated(isolation, screenshotData(r));
            });
        });
    }

    // Every document isolated so far paints as before; then `result` is answered.
    void restoreIsolated(const std::shared_ptr<FrameIsolation>& isolation, Result<Data> result) {
        if (isolation->done == 0) return isolation->completion(std::move(result));
        const std::string frame = isolation->steps[--isolation->done].first;
        Evaluation undo;
        undo.frameID = frame;
        undo.worldName = kEngineWorldName;
        undo.source = kRestoreAfterElementSnapshot;
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        evaluate(std::move(undo), [weak, isolation, result = std::move(result)](Result<Value>) mutable {
            auto self = weak.lock();
            if (!self) return isolation->completion(std::move(result));
            self->restoreIsolated(isolation, std::move(result));
        });
    }

    static Result<Data> screenshotData(const Result<Json>& r) {
        if (!r) return r.error();
        auto data = r->find("data");
        if (data == r->end() || !data->is_string()) return makeWebEngineError(WebEngineError::Unknown, "No image");
        return base64Decode(data->get<std::string>());
    }

    // The scale that draws a box `boxWidth` wide at `width` (none: at its own size). The engine
    // multiplies it by the view's device scale.
    static double clipScale(const std::optional<double>& width, double boxWidth) { return width ? *width / boxWidth : 1.0; }

    // The view as it shows. With a width, its visible area (the visual viewport, where the page
    // is scrolled to, in the document's coordinates as the capture takes them) drawn that wide.
    // The view's visible area, or the rectangle of it (in the view's points from its top left).
    void capture(std::optional<double> width, std::optional<Rect> rect, std::function<void(Result<Data>)> completion) {
        if (!width && !rect)
            return command("Page.captureScreenshot", {{"format", "png"}, {"fromSurface", true}},
                           [completion = std::move(completion)](Result<Json> r) { completion(screenshotData(r)); });
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        command("Page.getLayoutMetrics", Json::object(), [weak, width, rect, completion = std::move(completion)](Result<Json> r) mutable {
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            if (!r) return completion(r.error());
            const Json& viewport = (*r)["cssVisualViewport"];
            const double shownWidth = viewport.is_object() ? viewport.value("clientWidth", 0.0) : 0.0;
            const double shownHeight = viewport.is_object() ? viewport.value("clientHeight", 0.0) : 0.0;
            if (shownWidth <= 0 || shownHeight <= 0) return completion(makeWebEngineError(WebEngineError::Unknown, "The view shows nothing"));
            const Rect area = rect.value_or(Rect{0, 0, shownWidth, shownHeight});
            Json params = {{"format", "png"},
                           {"fromSurface", true},
                           {"clip",
                            {{"x", viewport.value("pageX", 0.0) + area.x},
                             {"y", viewport.value("pageY", 0.0) + area.y},
                             {"width", area.width},
                             {"height", area.height},
                             {"scale", clipScale(width, area.width)}}}};
            self->command("Page.captureScreenshot", std::move(params),
                          [completion = std::move(completion)](Result<Json> r) { completion(screenshotData(r)); });
        });
    }

    void applicationManifest(std::function<void(Result<std::optional<ManifestSource>>)> completion) override {
        command("Page.getAppManifest", Json::object(), [completion = std::move(completion)](Result<Json> r) {
            if (!r) return completion(r.error());
            std::string url = r->value("url", ""), data = r->value("data", "");
            if (url.empty() || data.empty()) return completion(std::optional<ManifestSource>());
            completion(std::optional<ManifestSource>(ManifestSource{std::move(data), std::move(url)}));
        });
    }

    void loadResource(const std::string& url, std::size_t maxBytes, std::function<void(Result<Data>)> completion) override {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        frames([weak, url, maxBytes, completion = std::move(completion)](Result<std::vector<FrameInfo>> tree) mutable {
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            if (!tree) return completion(tree.error());
            if (tree->empty()) return completion(makeWebEngineError(WebEngineError::Unknown, "The page has no frame"));
            Json params = {{"frameId", tree->front().frameID}, {"url", url}, {"options", {{"disableCache", false}, {"includeCredentials", false}}}};
            self->command("Network.loadNetworkResource", std::move(params), [weak, maxBytes, completion = std::move(completion)](Result<Json> r) mutable {
                auto self = weak.lock();
                if (!self) return completion(terminatedError());
                if (!r) return completion(r.error());
                const Json& resource = (*r)["resource"];
                if (!resource.value("success", false) || !resource.contains("stream"))
                    return completion(makeWebEngineError(WebEngineError::Unknown, "The resource could not be loaded: " + resource.value("netErrorName", std::string("HTTP ") + std::to_string(resource.value("httpStatusCode", 0)))));
                self->readStream(resource["stream"].get<std::string>(), maxBytes, std::make_shared<Data>(), std::move(completion));
            });
        });
    }

    // Reads a protocol stream to its end, in pieces, then closes it.
    void readStream(const std::string& handle, std::size_t maxBytes, std::shared_ptr<Data> body, std::function<void(Result<Data>)> completion) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        command("IO.read", {{"handle", handle}, {"size", 1 << 20}}, [weak, handle, maxBytes, body, completion = std::move(completion)](Result<Json> r) mutable {
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            auto fail = [&](Error error) {
                self->command("IO.close", {{"handle", handle}}, nullptr);
                completion(std::move(error));
            };
            if (!r) return fail(r.error());
            std::string piece = r->value("data", "");
            if (r->value("base64Encoded", false)) {
                auto bytes = base64Decode(piece);
                if (!bytes) return fail(bytes.error());
                body->insert(body->end(), bytes->begin(), bytes->end());
            } else {
                body->insert(body->end(), piece.begin(), piece.end());
            }
            if (body->size() > maxBytes) return fail(makeWebEngineError(WebEngineError::Unknown, "The resource is too large"));
            if (!r->value("eof", false)) return self->readStream(handle, maxBytes, body, std::move(completion));
            self->command("IO.close", {{"handle", handle}}, nullptr);
            completion(std::move(*body));
        });
    }

    void elementAtPoint(double x, double y, const HitTestOptions& options, std::function<void(Result<std::optional<ElementHandle>>)> completion) override {
        hitTestIn("", {x, y}, {x, y}, options, std::move(completion));
    }

    // The element at a point of the view (`inView`; `local` in the coordinates of the frames
    // `session`'s process draws, the page's own for ""). A point over a frame of another
    // process is looked for inside that frame: what lies there is its document's, not the
    // frame element.
    struct HitPoint {
        double x = 0, y = 0;
    };
    void hitTestIn(const std::string& session, HitPoint inView, HitPoint local, const HitTestOptions& options,
                   std::function<void(Result<std::optional<ElementHandle>>)> completion) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        Json params = {{"x", static_cast<int>(local.x)}, {"y", static_cast<int>(local.y)}, {"includeUserAgentShadowDOM", false}};
        if (options.ignorePointerEventsNone) params["ignorePointerEventsNone"] = *options.ignorePointerEventsNone;
        commandIn(session, "DOM.getNodeForLocation", std::move(params),
                  [weak, session, inView, options, completion = std::move(completion)](Result<Json> r) mutable {
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            // The engine answers a point over no element with a protocol error.
            if (!r) return completion(isWebEngineError(r.error(), WebEngineError::ProcessTerminated) ? Result<std::optional<ElementHandle>>(r.error())
                                                                                                      : std::optional<ElementHandle>());
            if (!(*r)["backendNodeId"].is_number_integer()) return completion(std::optional<ElementHandle>());
            ElementHandle element;
            element.nodeID = (*r)["backendNodeId"].get<std::int64_t>();
            element.frameID = r->value("frameId", "");
            self->describe({{"backendNodeId", element.nodeID}}, [weak, element, inView, options, completion = std::move(completion)](
                                                                     Result<ElementHandle> described) mutable {
                if (!described) return completion(described.error());
                auto self = weak.lock();
                if (!self) return completion(terminatedError());
                element.localName = described->localName;
                element.isInMainFrame = self->isMainFrame(element.frameID);
                // A frame element names the frame it shows; one of another process has a
                // session of its own.
                const std::string shown = described->frameID;
                std::string inner;
                if ((element.localName == "iframe" || element.localName == "frame") && !shown.empty()) {
                    std::lock_guard lock(self->mutex_);
                    inner = self->sessionOfFrame(shown);
                }
                if (inner.empty()) return completion(std::optional<ElementHandle>(std::move(element)));
                // The frame's box is in the view's coordinates.
                self->frameRect(shown, [weak, inner, inView, options, completion = std::move(completion)](Result<Rect> box) mutable {
                    auto self = weak.lock();
                    if (!self) return completion(terminatedError());
                    if (!box) return completion(box.error());
                    self->hitTestIn(inner, inView, {inView.x - box->x, inView.y - box->y}, options, std::move(completion));
                });
            }, session);
        });
    }

    void elementsMatching(const std::string& frameID, const std::string& worldName, const std::string& selectors,
                          std::function<void(Result<std::vector<ElementHandle>>)> completion) override {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        whenReady([weak, frameID, worldName, selectors, completion = std::move(completion)](bool ok) mutable {
            auto self = weak.lock();
            if (!ok || !self) return completion(terminatedError());
            self->resolveContext(frameID, worldName, [weak, frameID, selectors, completion = std::move(completion)](Result<ContextRef> context) mutable {
                auto self = weak.lock();
                if (!self) return completion(terminatedError());
                if (!context) return completion(context.error());
                self->matchIn(*context, frameID, selectors, std::move(completion));
            });
        });
    }

    // Each level is matched in the engine's own world, one root after another. A closed root is
    // out of every script's reach, the page's and the engine world's alike; the inspection
    // protocol describes an element's roots whatever their mode, and gives the engine world an
    // object of each to match in. The engine's own roots of built-in controls are left out, as
    // no script of the page sees them either.
    void elementsThroughShadowRoots(const std::vector<std::string>& levels, std::size_t limit,
                                    std::function<void(Result<std::vector<ElementHandle>>)> completion) override {
        if (levels.empty()) return completion(std::vector<ElementHandle>());
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        whenReady([weak, levels, limit, completion = std::move(completion)](bool ok) mutable {
            auto self = weak.lock();
            if (!ok || !self) return completion(terminatedError());
            self->resolveContext("", kEngineWorldName, [weak, levels, limit, completion = std::move(completion)](Result<ContextRef> context) mutable {
                auto self = weak.lock();
                if (!self) return completion(terminatedError());
                if (!context) return completion(context.error());
                auto walk = std::make_shared<ShadowWalk>();
                walk->context = *context;
                walk->levels = std::move(levels);
                walk->limit = limit;
                walk->roots = {0};
                walk->done = [weak, session = context->session, completion = std::move(completion)](Result<std::vector<ElementHandle>> found) {
                    if (auto self = weak.lock()) self->commandIn(session, "Runtime.releaseObjectGroup", {{"objectGroup", kShadowRootGroup}}, nullptr);
                    completion(std::move(found));
                };
                self->matchNextRoot(walk);
            });
        });
    }

    void decodeImage(const Data& bytes, int largestSide, std::function<void(Result<Data>)> completion) override {
        Evaluation e;
        e.worldName = kEngineWorldName;
        e.isFunction = true;
        e.source = kDecodeImageFunction;
        e.argumentsJSON = Json::array({base64Encode(bytes), largestSide}).dump();
        evaluate(std::move(e), [completion = std::move(completion)](Result<Value> decoded) {
            if (!decoded) return completion(decoded.error());
            const Value* png = decoded->find("png");
            auto data = png && png->asString() ? base64Decode(*png->asString()) : Result<Data>(Error());
            if (!data || data->empty()) return completion(makeWebEngineError(WebEngineError::Unknown, "The page answered no decoded image"));
            completion(std::move(*data));
        });
    }

    void archive(const std::vector<std::string>& excludedElementNames, const std::string& resourceFolder,
                 std::function<void(Result<PageArchive>)> completion) override {
        // The copy is made in the engine's own world, so the page's scripts cannot change how
        // it is made; subresources are marked with a nonce the page cannot guess.
        std::string nonce = std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
        Json excluded = Json::array();
        for (const auto& name : excludedElementNames) excluded.push_back(name);
        Evaluation e;
        e.worldName = kEngineWorldName;
        e.isFunction = true;
        e.source = kArchiveFunction;
        e.argumentsJSON = Json::array({excluded, nonce}).dump();
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        evaluate(std::move(e), [weak, nonce, resourceFolder, completion = std::move(completion)](Result<Value> copied) mutable {
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            if (!copied) return completion(copied.error());
            const Value* html = copied->find("html");
            const Value* urls = copied->find("urls");
            if (!html || !html->asString() || !urls || !urls->asArray())
                return completion(makeWebEngineError(WebEngineError::Unknown, "The page could not be copied"));
            self->fetchResources(*html->asString(), *urls->asArray(), nonce, resourceFolder, std::move(completion));
        });
    }

    // A script a world's own scripts asked to be evaluated (lumora.evaluateScript): run as
    // global code of that world's context under its source URL, then its promise settled.
    void evaluateScriptFromPage(const ContextRef& context, const std::string& payload) {
        Json request = Json::parse(payload, nullptr, false);
        if (request.is_discarded() || !request["i"].is_number_integer() || !request["s"].is_string() || !request["u"].is_string()) return;
        const std::int64_t id = request["i"].get<std::int64_t>();
        const std::string url = request["u"].get<std::string>();
        const auto settle = [weak = weak_from_this(), context, id](bool ok, const std::string& message) {
            auto self = weak.lock();
            if (!self) return;
            std::string expression = std::string("globalThis.") + kEvaluationSettleFunctionName + "(" + std::to_string(id) + "," +
                                     (ok ? "true" : "false") + "," + jsStringLiteral(message) + ")";
            self->commandIn(context.session, "Runtime.evaluate", {{"expression", expression}, {"contextId", context.id}}, nullptr);
        };
        // The prelude refuses a URL of more than one line; one that comes anyway is refused here.
        if (url.find_first_of("\r\n") != std::string::npos || url.find("\xE2\x80\xA8") != std::string::npos ||
            url.find("\xE2\x80\xA9") != std::string::npos)
            return settle(false, "A source URL is one line");
        Json evaluation = {{"expression", request["s"].get<std::string>() + "\n//# sourceURL=" + url}, {"contextId", context.id}};
        commandIn(context.session, "Runtime.evaluate", std::move(evaluation), [settle](Result<Json> r) {
            if (!r) return settle(false, r.error().localizedDescription());
            if (r->contains("exceptionDetails")) {
                const Json& details = (*r)["exceptionDetails"];
                const Json& exception = details.value("exception", Json::object());
                return settle(false, exception.value("description", details.value("text", std::string("The script threw"))));
            }
            settle(true, "");
        });
    }

    void reply(std::int64_t contextID, std::int64_t replyID, Result<Value> reply) override {
        std::string argument;
        bool ok = reply.ok();
        if (ok) {
            auto encoded = outside::json::encode(*reply);
            if (encoded) {
                argument = *encoded;
            } else {
                ok = false;
                argument = jsStringLiteral("The reply cannot be sent to the page");
            }
        } else {
            argument = jsStringLiteral(reply.error().localizedDescription());
        }
        std::string expression = std::string("globalThis.") + kReplyFunctionName + "(" + std::to_string(replyID) + "," +
                                 (ok ? "true" : "false") + "," + argument + ")";
        ContextRef context;
        {
            std::lock_guard lock(mutex_);
            auto it = contexts_.find(contextID);
            // The context is gone with its document: no promise is left to settle.
            if (it == contexts_.end()) return;
            context = {it->second.session, it->second.engineID};
        }
        commandIn(context.session, "Runtime.evaluate", {{"expression", expression}, {"contextId", context.id}}, nullptr);
    }

    // Read again and told to the client, which keeps what it was last told.
    void reportViewGeometry() {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        viewGeometry([weak](Result<ViewGeometry> geometry) {
            auto self = weak.lock();
            if (!self) return;
            if (auto client = self->client_.lock()) client->pageDidChangeViewGeometry(std::move(geometry));
        });
    }

    // The zoom, the magnification and its pan are the visual viewport's; nothing of the window
    // lies over the page this engine draws, so no inset is obscured.
    void viewGeometry(std::function<void(Result<ViewGeometry>)> completion) override {
        command("Page.getLayoutMetrics", Json::object(), [completion = std::move(completion)](Result<Json> r) {
            if (!r) return completion(r.error());
            const Json& viewport = (*r)["cssVisualViewport"];
            if (!viewport.is_object()) return completion(makeWebEngineError(WebEngineError::Unknown, "No layout metrics"));
            ViewGeometry geometry;
            geometry.pageZoom = viewport.value("zoom", 1.0);
            geometry.magnification = viewport.value("scale", 1.0);
            geometry.magnifiedOffsetX = viewport.value("offsetX", 0.0);
            geometry.magnifiedOffsetY = viewport.value("offsetY", 0.0);
            completion(geometry);
        });
    }

    // The window's place is the browser's answer for the page's target; the viewport's place
    // within it (below the window's tab strip, toolbar and bars) is learnt from the last trusted
    // pointer event the main frame heard (kScreenPlaceWatchScript) and kept for the window's
    // later documents and tabs, as it changes only with the window's bars. No pointer is moved
    // to learn it: a window none of whose pages heard one yet has no known place. The viewport's
    // size is the page's, at its zoom.
    void pageRectOnScreen(std::function<void(Result<Rect>)> completion) override {
        if (gHeadless) return PageBackend::pageRectOnScreen(std::move(completion));
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        askBrowserAboutTarget<Rect>(
            "Browser.getWindowForTarget", std::move(completion),
            [weak](const std::shared_ptr<Browser>&, const Json& window, std::function<void(Result<Rect>)> completion) {
                auto self = weak.lock();
                if (!self) return completion(terminatedError());
                const Json& bounds = window["bounds"];
                if (!bounds.is_object() || !bounds["left"].is_number() || !bounds["top"].is_number())
                    return completion(makeWebEngineError(WebEngineError::Unknown, "The page's window has no place on the screen"));
                const double left = bounds["left"].get<double>(), top = bounds["top"].get<double>();
                const long long windowID = window.value("windowId", 0LL);
                Evaluation read;
                read.worldName = kScreenPlaceWorldName;
                read.source = "({heard: globalThis.__lumoraScreenPlace ?? null, width: innerWidth * devicePixelRatio, height: innerHeight * devicePixelRatio})";
                self->evaluate(std::move(read), [weak, windowID, left, top, completion = std::move(completion)](Result<Value> place) {
                    auto self = weak.lock();
                    if (!self) return completion(terminatedError());
                    if (!place) return completion(place.error());
                    auto number = [](const Value* in, const char* key) -> std::optional<double> {
                        const Value* v = in ? in->find(key) : nullptr;
                        return v ? v->asDouble() : std::nullopt;
                    };
                    const Value* heard = place->find("heard");
                    const auto x = number(heard, "x"), y = number(heard, "y");
                    const auto width = number(&*place, "width"), height = number(&*place, "height");
                    const auto offset = self->browser_->viewportInWindow(windowID, x && y ? std::optional(std::pair{*x, *y}) : std::nullopt);
                    if (!offset || !width || !height)
                        return completion(makeWebEngineError(WebEngineError::Unknown, "The page's place on the screen is not known yet"));
                    completion(Rect{left + offset->first, top + offset->second, *width, *height});
                });
            });
    }

    void frameRect(const std::string& frameID, std::function<void(Result<Rect>)> completion) override {
        if (isMainFrame(frameID)) {
            command("Page.getLayoutMetrics", Json::object(), [completion = std::move(completion)](Result<Json> r) {
                if (!r) return completion(r.error());
                const Json& viewport = (*r)["cssLayoutViewport"];
                if (!viewport.is_object()) return completion(makeWebEngineError(WebEngineError::Unknown, "No layout metrics"));
                completion(Rect{0, 0, viewport.value("clientWidth", 0.0), viewport.value("clientHeight", 0.0)});
            });
            return;
        }
        // The engine gives the box of the element showing the frame in the coordinates of the
        // view its process draws, whatever frames of that process lie between: the page's own
        // view, or for a frame of another process, the frame that process's tree starts at.
        std::string session, parentFrame;
        ownerSession(frameID, session, parentFrame);
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        auto place = [weak, parentFrame, completion = std::move(completion)](Result<Rect> box) mutable {
            auto self = weak.lock();
            if (!self) return completion(terminatedError());
            if (!box || parentFrame.empty()) return completion(std::move(box));
            self->frameRect(parentFrame, [box = *box, completion = std::move(completion)](Result<Rect> origin) {
                if (!origin) return completion(origin.error());
                completion(Rect{box.x + origin->x, box.y + origin->y, box.width, box.height});
            });
        };
        commandIn(session, "DOM.getFrameOwner", {{"frameId", frameID}},
                  [weak, session, frameID, place = std::move(place)](Result<Json> owner) mutable {
            auto self = weak.lock();
            if (!self) return place(terminatedError());
            if (!owner || !(*owner)["backendNodeId"].is_number_integer())
                return place(makeWebEngineError(WebEngineError::FrameNotFound, "No frame " + frameID + " in this page"));
            Json node = {{"backendNodeId", (*owner)["backendNodeId"]}};
            self->commandIn(session, "DOM.getBoxModel", std::move(node), [place = std::move(place)](Result<Json> box) mutable {
                // A frame element that is not rendered (display: none) has no box.
                if (!box) return place(isWebEngineError(box.error(), WebEngineError::ProcessTerminated)
                                           ? box.error()
                                           : makeWebEngineError(WebEngineError::FrameNotFound, "The frame is not shown"));
                const Json& quad = (*box)["model"]["content"];
                if (!quad.is_array() || quad.size() != 8) return place(makeWebEngineError(WebEngineError::Unknown, "No frame box"));
                double minX = quad[0].get<double>(), maxX = minX, minY = quad[1].get<double>(), maxY = minY;
                for (std::size_t i = 0; i < 8; i += 2) {
                    minX = std::min(minX, quad[i].get<double>());
                    maxX = std::max(maxX, quad[i].get<double>());
                    minY = std::min(minY, quad[i + 1].get<double>());
                    maxY = std::max(maxY, quad[i + 1].get<double>());
                }
                place(Rect{minX, minY, maxX - minX, maxY - minY});
            });
        });
    }

    // Once the page is ready, sends the browser `method` about this page's target; `then` gets
    // the browser and the reply, `completion` the error when there is none.
    template <typename T>
    using AnswerAboutTarget = std::function<void(const std::shared_ptr<Browser>&, const Json&, std::function<void(Result<T>)>)>;
    template <typename T>
    void askBrowserAboutTarget(const std::string& method, std::function<void(Result<T>)> completion, AnswerAboutTarget<T> then) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        whenReady([weak, method, completion = std::move(completion), then = std::move(then)](bool ok) mutable {
            auto self = weak.lock();
            if (!ok || !self) return completion(terminatedError());
            std::string target;
            {
                std::lock_guard lock(self->mutex_);
                target = self->targetID_;
            }
            std::weak_ptr<Browser> browser = self->browser_;
            self->browser_->connection().send(method, {{"targetId", target}}, "",
                                              [browser, completion = std::move(completion), then = std::move(then)](Result<Json> reply) mutable {
                                                  auto b = browser.lock();
                                                  if (!b) return completion(terminatedError());
                                                  if (!reply) return completion(reply.error());
                                                  then(b, *reply, std::move(completion));
                                              });
        });
    }

    void performExtensionAction(const std::string& identifier, std::function<void(Result<bool>)> completion) override {
        // The click happens in the window's front tab: this page becomes it.
        askBrowserAboutTarget<bool>("Target.activateTarget", std::move(completion),
                                    [identifier](const std::shared_ptr<Browser>& browser, const Json&, std::function<void(Result<bool>)> completion) {
                                        dispatchExtensionActionClick(browser, identifier, std::move(completion));
                                    });
    }

    void extensionActionState(const std::string& identifier, std::function<void(Result<std::optional<ExtensionActionState>>)> completion) override {
        using Answer = std::optional<ExtensionActionState>;
        // The extensions' window identifiers are the browser's own.
        askBrowserAboutTarget<Answer>(
            "Browser.getWindowForTarget", std::move(completion),
            [identifier](const std::shared_ptr<Browser>& browser, const Json& window, std::function<void(Result<Answer>)> completion) {
                if (!window["windowId"].is_number_integer()) return completion(makeWebEngineError(WebEngineError::Unknown, "The page has no window"));
                std::string script = workerScript(kReadActionStateScript);
                script.replace(script.find("WINDOW"), 6, std::to_string(window["windowId"].get<std::int64_t>()));
                evaluateInExtensionWorker(browser, identifier, std::move(script), [completion = std::move(completion)](Result<std::optional<std::string>> answer) {
                    if (!answer) return completion(answer.error());
                    if (!*answer) return completion(Answer());
                    // "no action": the manifest declares none, and there is nothing to read.
                    completion(extensionActionStateFromJSON(**answer));
                });
            });
    }

    void rawCommand(const std::string& method, const std::string& paramsJSON,
                    std::function<void(Result<std::string>)> completion) override {
        Json params = Json::parse(paramsJSON.empty() ? "{}" : paramsJSON, nullptr, false);
        if (params.is_discarded() || !params.is_object())
            return completion(makeWebEngineError(WebEngineError::InvalidArgument, "The parameters are not a JSON object"));
        // A raw command may change the page's zoom or scale: the view is told its geometry again
        // before the command is answered.
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        command(method, std::move(params), [weak, completion = std::move(completion)](Result<Json> r) {
            auto self = weak.lock();
            if (!r || !self) return completion(r ? Result<std::string>(r->dump()) : Result<std::string>(r.error()));
            self->viewGeometry([weak, answer = r->dump(), completion](Result<ViewGeometry> geometry) {
                if (auto self = weak.lock())
                    if (auto client = self->client_.lock()) client->pageDidChangeViewGeometry(std::move(geometry));
                completion(answer);
            });
        });
    }

    void close() override {
        std::string target, session;
        std::vector<std::string> frameSessions;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            target = targetID_;
            session = sessionID_;
            frameSessions = frameSessionOrder_;
        }
        drain();
        if (!session.empty()) browser_->removeSession(session);
        for (const auto& frameSession : frameSessions) browser_->removeSession(frameSession);
        if (!target.empty() && browser_->alive()) browser_->connection().send("Target.closeTarget", {{"targetId", target}}, "", nullptr);
        std::shared_ptr<WebProcessPlugIn> plugIn;
        std::shared_ptr<WebProcessPlugInBrowserContextController> context;
        {
            std::lock_guard lock(mutex_);
            plugIn = std::move(plugIn_);
            context = std::move(plugInContext_);
        }
        if (plugIn && context) plugIn->willDestroyBrowserContextController(context);
    }

    // `session`: the page's own or one of its frames of another process.
    void handleEvent(const std::string& method, const Json& params, const std::string& session);
    void browserEnded() { terminate(); }

private:
    // The page could not be made: what was queued for it, and what comes later, fails with why.
    void failStart(Error error) {
        {
            std::lock_guard lock(mutex_);
            startError_ = std::move(error);
        }
        terminate();
    }

    Error unavailableError() {
        std::lock_guard lock(mutex_);
        return startError_ ? *startError_ : terminatedError();
    }

    // Whether every request is paused for the page whatever its rule lists: for its bundle's load
    // delegate, its allowed hosts, its refused images or its refused refreshes. Called with
    // mutex_ held.
    bool alwaysIntercepts() const { return plugInContext_ != nullptr || limitsHosts_ || refusesImages_ || refusesRefreshes_; }

    // Whether the page's requests are paused now, for any of its policies: so are those of its
    // frames of another process. Called with mutex_ held.
    bool interceptsRequests() const {
        return alwaysIntercepts() || !ruleLists_.empty() || servesCustomSchemes_ || servesDocuments_ || servesEmptyDocuments_;
    }

    // With limited hosts, whether a request must not reach the network: the main frame's own
    // document always may; local and in-memory addresses never touch it. Called with mutex_ held.
    // The page's document a paused subresource request belongs to (mutex_ held): the main
    // frame's committed one, or the one it asked for when the request came from the main frame
    // on that document's behalf (its referrer that document's origin) before the commit came.
    std::string pageDocumentOf(const Json& params) const {
        auto main = frameURLs_.find(targetID_);
        const std::string committed = main == frameURLs_.end() ? std::string() : main->second.first;
        if (!uncommittedDocument_ || params.value("frameId", "") != targetID_) return committed.empty() ? params["request"].value("url", "") : committed;
        const auto headers = params["request"].find("headers");
        std::string referrer;
        if (headers != params["request"].end() && headers->is_object())
            for (const auto& [name, value] : headers->items())
                if (value.is_string() && asciiLowercase(name) == "referer") referrer = value.get<std::string>();
        const auto originOf = [](const std::string& text) -> std::optional<std::string> {
            auto parsed = URL::parse(text);
            if (!parsed || !parsed->host()) return std::nullopt;
            return parsed->scheme() + "://" + *parsed->host() + (parsed->port() ? ":" + std::to_string(*parsed->port()) : std::string());
        };
        const auto pending = originOf(*uncommittedDocument_);
        if (pending && originOf(referrer) == pending) return *uncommittedDocument_;
        return committed.empty() ? *uncommittedDocument_ : committed;
    }

    bool refusesNetworkRequest(const std::string& url, bool mainDocument) const {
        if (!allowedNetworkHosts_ || mainDocument) return false;
        auto parsed = URL::parse(url);
        if (!parsed) return true;
        static const std::set<std::string> networkSchemes = {"http", "https", "ws", "wss", "ftp"};
        if (!networkSchemes.count(parsed->scheme())) return false;
        const auto& host = parsed->host();
        return !host || std::find(allowedNetworkHosts_->begin(), allowedNetworkHosts_->end(), *host) == allowedNetworkHosts_->end();
    }

    void terminate() {
        {
            std::lock_guard lock(mutex_);
            if (terminated_) return;
            terminated_ = true;
        }
        drain();
        if (auto client = client_.lock()) client->pageProcessDidTerminate();
    }

    // Like terminate(), but the page was closed rather than lost (a page whose renderer had
    // crashed too): its client hears that.
    void wasClosed() {
        {
            std::lock_guard lock(mutex_);
            if (targetClosed_ || closed_) return;
            terminated_ = true;
            targetClosed_ = true;
        }
        drain();
        if (auto client = client_.lock()) client->pageDidClose();
    }

    // Asks the engine whether the page's target is gone; while it is still listed, again after
    // a fifth of a second, `tries` times at most.
    static void checkTargetClosed(std::weak_ptr<ChromiumPage> weak, int tries) {
        auto page = weak.lock();
        if (!page) return;
        page->browser_->connection().send("Target.getTargets", Json::object(), "", [weak, tries](Result<Json> listed) {
            auto self = weak.lock();
            if (!self || !listed || !(*listed)["targetInfos"].is_array()) return;
            std::string target;
            {
                std::lock_guard lock(self->mutex_);
                if (self->closed_ || self->targetClosed_) return;
                target = self->targetID_;
            }
            bool listedStill = false;
            for (const auto& info : (*listed)["targetInfos"]) listedStill = listedStill || info.value("targetId", "") == target;
            if (!listedStill) return self->wasClosed();
            if (tries > 1)
                dispatch::Queue::global()->after(std::chrono::milliseconds(200), [weak, tries] { checkTargetClosed(weak, tries - 1); });
        });
    }

    void attached(const std::string& session, int width, int height, bool opened) {
        {
            std::lock_guard lock(mutex_);
            sessionID_ = session;
        }
        browser_->addSession(session, weak_from_this());
        bool intercepts, noScripts, mediaPolicy, focused, noWebAuthentication, noAutomaticWindows;
        {
            std::lock_guard lock(mutex_);
            noAutomaticWindows = refusesAutomaticWindows_;
            intercepts = alwaysIntercepts();
            noScripts = pageScriptsDisabled_;
            mediaPolicy = mediaNeedsUserAction_;
            focused = runsWhenInactive_;
            noWebAuthentication = noEngineWebAuthentication_;
        }
        const bool windowed = !gHeadless;
        auto barrier = makeBarrier((opened ? 6 : 5) + (intercepts ? 1 : 0) + (noScripts ? 1 : 0) + (mediaPolicy ? 1 : 0) + (focused ? 1 : 0) +
                                   (noWebAuthentication ? 1 : 0) + (noAutomaticWindows ? 1 : 0) + (windowed ? 1 : 0));
        auto& c = browser_->connection();
        for (const char* domain : {"Page.enable", "Runtime.enable", "Inspector.enable"}) c.send(domain, Json::object(), session, barrier);
        // Frames of another site run in a process of their own: each is attached as it starts.
        c.send("Target.setAutoAttach", kFrameAutoAttach, session, barrier);
        if (noScripts) c.send("Emulation.setScriptExecutionDisabled", {{"value", true}}, session, barrier);
        if (noWebAuthentication) c.send("WebAuthn.enable", kNoEngineWebAuthentication, session, barrier);
        // Every frame's media is watched from a world of its own, out of the page's reach.
        if (mediaPolicy)
            c.send("Page.addScriptToEvaluateOnNewDocument", {{"source", std::string(kMediaUserActionScript)}, {"worldName", kMediaPolicyWorldName}},
                   session, barrier);
        if (noAutomaticWindows) c.send("Page.addScriptToEvaluateOnNewDocument", {{"source", std::string(kNoAutomaticWindowsScript)}}, session, barrier);
        if (windowed)
            c.send("Page.addScriptToEvaluateOnNewDocument", {{"source", std::string(kScreenPlaceWatchScript)}, {"worldName", kScreenPlaceWorldName}},
                   session, barrier);
        // A focused page counts as visible: the engine neither throttles nor freezes it behind other tabs.
        if (focused) c.send("Emulation.setFocusEmulationEnabled", {{"enabled", true}}, session, barrier);
        // A page with a bundle has every request paused for its load delegate, from the first;
        // so has a page limited to some hosts, or without images, whose other requests are refused.
        if (intercepts) c.send("Fetch.enable", kPauseEveryRequest, session, barrier);
        c.send("Emulation.setDeviceMetricsOverride",
               {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session, barrier);
        // A page opened by another keeps no way back to it: its scripts never reach the opener.
        if (opened) c.send("Runtime.evaluate", {{"expression", "window.opener = null"}}, session, barrier);
    }

    // A reply callback to pass to `count` commands: once all have answered, the page is ready
    // and queued calls go on. Setup commands are answered only when they took effect, so a
    // navigation sent after them cannot overtake them.
    DevToolsConnection::Reply makeBarrier(int count) {
        auto remaining = std::make_shared<std::atomic<int>>(count);
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        return [weak, remaining](Result<Json>) {
            if (--*remaining != 0) return;
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex_);
                self->ready_ = true;
            }
            self->drain();
        };
    }

    // Runs `op` once the page is ready (true) or can no longer be (false), after every op
    // queued before it: the protocol sees commands in the order callers made them.
    void whenReady(std::function<void(bool)> op) {
        {
            std::lock_guard lock(mutex_);
            queued_.push_back(std::move(op));
        }
        drain();
    }

    void drain() {
        {
            std::lock_guard lock(mutex_);
            if (draining_) return;
            draining_ = true;
        }
        for (;;) {
            std::function<void(bool)> op;
            bool ok;
            {
                std::lock_guard lock(mutex_);
                bool settled = ready_ || closed_ || terminated_;
                if (queued_.empty() || !settled) {
                    draining_ = false;
                    return;
                }
                op = std::move(queued_.front());
                queued_.erase(queued_.begin());
                ok = ready_ && !closed_ && !terminated_;
            }
            op(ok);
        }
    }

    void command(const std::string& method, Json params, DevToolsConnection::Reply reply) {
        commandIn("", method, std::move(params), std::move(reply));
    }

    // A command in `session` (a frame's of another process; "" for the page's own), once the page is ready.
    void commandIn(std::string session, const std::string& method, Json params, DevToolsConnection::Reply reply) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        whenReady([weak, session = std::move(session), method, params = std::move(params), reply = std::move(reply)](bool ok) mutable {
            auto self = weak.lock();
            if (!ok || !self) {
                if (reply) reply(self ? self->unavailableError() : terminatedError());
                return;
            }
            if (session.empty()) {
                std::lock_guard lock(self->mutex_);
                session = self->sessionID_;
            }
            self->browser_->connection().send(method, std::move(params), session, std::move(reply));
        });
    }

    void install(PageContent content) {
        auto& c = browser_->connection();
        std::string session;
        std::vector<std::string> oldScripts, oldBindings, oldEvaluations;
        bool hadRules;
        {
            std::lock_guard lock(mutex_);
            ready_ = false;
            session = sessionID_;
            oldScripts.swap(scriptIDs_);
            oldBindings = messageWorlds_;
            oldEvaluations = evaluationWorlds_;
            evaluationWorlds_ = content.evaluationWorlds;
            // With a bundle or limited hosts interception stays on whatever the rules are.
            hadRules = !ruleLists_.empty() && !servesCustomSchemes_ && !servesDocuments_ && !alwaysIntercepts();
            messageWorlds_ = content.messageWorlds;
            ruleLists_ = content.ruleLists;
            pageScripts_ = content.scripts;
        }
        refreshFrameSessions();
        bool changeRules = !content.ruleLists.empty() || hadRules;
        auto barrier = makeBarrier(static_cast<int>(oldScripts.size() + (oldBindings.empty() ? 0 : 1) + (oldEvaluations.empty() ? 0 : 1) +
                                                    content.messageWorlds.size() + content.evaluationWorlds.size() + content.scripts.size() +
                                                    (changeRules ? 1 : 0) + 1));
        for (const auto& id : oldScripts) c.send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}}, session, barrier);
        if (!oldBindings.empty()) c.send("Runtime.removeBinding", {{"name", kMessageBindingName}}, session, barrier);
        if (!oldEvaluations.empty()) c.send("Runtime.removeBinding", {{"name", kEvaluationBindingName}}, session, barrier);
        for (const auto& world : content.messageWorlds) {
            Json params = {{"name", kMessageBindingName}};
            params["executionContextName"] = world;
            c.send("Runtime.addBinding", params, session, barrier);
        }
        for (const auto& world : content.evaluationWorlds)
            c.send("Runtime.addBinding", {{"name", kEvaluationBindingName}, {"executionContextName", world}}, session, barrier);
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        for (const auto& script : content.scripts) {
            Json params = {{"source", script.source}};
            if (!script.worldName.empty()) params["worldName"] = script.worldName;
            c.send("Page.addScriptToEvaluateOnNewDocument", params, session, [weak, barrier](Result<Json> r) {
                if (auto self = weak.lock(); self && r && (*r)["identifier"].is_string()) {
                    std::lock_guard lock(self->mutex_);
                    self->scriptIDs_.push_back((*r)["identifier"].get<std::string>());
                }
                barrier(std::move(r));
            });
        }
        if (!content.ruleLists.empty()) {
            c.send("Fetch.enable", kPauseEveryRequest, session, barrier);
        } else if (hadRules) {
            c.send("Fetch.disable", Json::object(), session, barrier);
        }
        barrier(Json::object());
    }

    void resolveContext(const std::string& frameID, const std::string& world, std::function<void(Result<ContextRef>)> done) {
        std::string frame, session;
        std::optional<ContextRef> found;
        {
            std::lock_guard lock(mutex_);
            frame = frameID.empty() ? targetID_ : frameID;
            session = sessionOfFrame(frame);
            for (const auto& [id, context] : contexts_)
                if (context.frameID == frame && context.worldName == world) found = ContextRef{context.session, context.engineID};
        }
        if (found) return done(*found);
        if (world.empty()) return done(makeWebEngineError(WebEngineError::FrameNotFound, "No document in that frame"));
        commandIn(session, "Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", world}, {"grantUniveralAccess", false}},
                  [session, done = std::move(done)](Result<Json> r) {
                      if (!r || !(*r)["executionContextId"].is_number_integer())
                          return done(makeWebEngineError(WebEngineError::FrameNotFound, "No such frame"));
                      done(ContextRef{session, (*r)["executionContextId"].get<std::int64_t>()});
                  });
    }

    void evaluateIn(const ContextRef& context, const Evaluation& e, std::function<void(Result<Value>)> completion) {
        if (!e.isFunction) {
            Json params = {{"expression", e.source}, {"contextId", context.id}, {"returnByValue", true}, {"awaitPromise", true}};
            return run(context.session, "Runtime.evaluate", std::move(params), "", std::move(completion));
        }
        Json args = Json::parse(e.argumentsJSON, nullptr, false);
        if (args.is_discarded() || !args.is_array())
            return completion(makeWebEngineError(WebEngineError::InvalidArgument, "Malformed arguments"));
        Json callArguments = Json::array();
        for (auto& a : args) callArguments.push_back({{"value", a}});
        Json params = {{"functionDeclaration", e.source}, {"executionContextId", context.id}, {"arguments", callArguments},
                       {"returnByValue", true}, {"awaitPromise", true}};
        if (e.elementArguments.empty()) return run(context.session, "Runtime.callFunctionOn", std::move(params), "", std::move(completion));
        // Elements are resolved into the very context the function runs in, one object group
        // per call, released once the function settled.
        static std::atomic<std::uint64_t> nextGroup{1};
        std::string group = "lumora-element-arguments-" + std::to_string(nextGroup++);
        struct Gather {
            std::mutex mutex;
            Json params;
            std::vector<std::string> objectIDs;
            std::optional<Error> error;
            std::size_t remaining;
        };
        auto gather = std::make_shared<Gather>();
        gather->params = std::move(params);
        gather->objectIDs.resize(e.elementArguments.size());
        gather->remaining = e.elementArguments.size();
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        auto shared = std::make_shared<std::function<void(Result<Value>)>>(std::move(completion));
        for (std::size_t i = 0; i < e.elementArguments.size(); ++i) {
            Json resolve = {{"backendNodeId", e.elementArguments[i]}, {"executionContextId", context.id}, {"objectGroup", group}};
            commandIn(context.session, "DOM.resolveNode", std::move(resolve),
                      [weak, session = context.session, gather, i, group, shared](Result<Json> r) {
                bool last;
                {
                    std::lock_guard lock(gather->mutex);
                    std::string id = r ? (*r)["object"].value("objectId", "") : "";
                    if (!id.empty()) gather->objectIDs[i] = id;
                    else if (!gather->error)
                        gather->error = r || !isWebEngineError(r.error(), WebEngineError::ProcessTerminated)
                                            ? makeWebEngineError(WebEngineError::ElementNotFound, "The element is no longer in the page")
                                            : r.error();
                    last = --gather->remaining == 0;
                }
                if (!last) return;
                auto self = weak.lock();
                if (!self) return (*shared)(terminatedError());
                if (gather->error) {
                    self->commandIn(session, "Runtime.releaseObjectGroup", {{"objectGroup", group}}, nullptr);
                    return (*shared)(*gather->error);
                }
                for (const auto& id : gather->objectIDs) gather->params["arguments"].push_back({{"objectId", id}});
                self->run(session, "Runtime.callFunctionOn", std::move(gather->params), group, std::move(*shared));
            });
        }
    }

    void handlesIn(const ContextRef& context, const Evaluation& e, std::function<void(Result<ScriptHandlesAnswer>)> completion) {
        Json args = Json::parse(e.argumentsJSON.empty() ? "[]" : e.argumentsJSON, nullptr, false);
        if (args.is_discarded() || !args.is_array())
            return completion(makeWebEngineError(WebEngineError::InvalidArgument, "Malformed arguments"));
        static std::atomic<std::uint64_t> nextGroup{1};
        std::string group = "lumora-script-handles-" + std::to_string(nextGroup++);
        Json params = {{"functionDeclaration", std::string(kHandlesCallPrefix) + e.source + kHandlesCallSuffix},
                       {"executionContextId", context.id}, {"arguments", Json::array({{{"value", args}}})},
                       {"returnByValue", false}, {"awaitPromise", true}, {"objectGroup", group}};
        bool main = isMainFrame(e.frameID);
        std::string frame;
        {
            std::lock_guard lock(mutex_);
            frame = e.frameID.empty() ? targetID_ : e.frameID;
        }
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        const std::string session = context.session;
        auto finish = [weak, session, group, completion = std::move(completion)](Result<ScriptHandlesAnswer> answer) {
            if (auto self = weak.lock()) self->commandIn(session, "Runtime.releaseObjectGroup", {{"objectGroup", group}}, nullptr);
            completion(std::move(answer));
        };
        commandIn(session, "Runtime.callFunctionOn", std::move(params), [weak, session, frame, main, finish](Result<Json> r) {
            auto self = weak.lock();
            if (!self) return finish(terminatedError());
            if (!r) return finish(r.error());
            if (auto ex = r->find("exceptionDetails"); ex != r->end()) return finish(scriptExceptionError(*ex));
            const Json& result = (*r)["result"];
            if (result.value("type", "") == "string") return finish(ScriptHandlesAnswer{std::nullopt, result.value("value", "")});
            std::string list = result.value("objectId", "");
            if (list.empty()) return finish(ScriptHandlesAnswer{std::vector<ElementHandle>(), ""});
            self->elementsOfList(session, frame, main, list, [finish](Result<std::vector<ElementHandle>> elements) {
                if (!elements) return finish(elements.error());
                finish(ScriptHandlesAnswer{std::move(*elements), ""});
            });
        });
    }

    // Sends an evaluation and decodes its value; with `group`, releases that object group after.
    void run(const std::string& session, const std::string& method, Json params, std::string group, std::function<void(Result<Value>)> completion) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        commandIn(session, method, std::move(params), [weak, session, group, completion = std::move(completion)](Result<Json> r) {
            if (!group.empty())
                if (auto self = weak.lock()) self->commandIn(session, "Runtime.releaseObjectGroup", {{"objectGroup", group}}, nullptr);
            if (!r) return completion(r.error());
            if (auto ex = r->find("exceptionDetails"); ex != r->end()) return completion(scriptExceptionError(*ex));
            const Json& result = (*r)["result"];
            if (!result.is_object() || !result.contains("value")) return completion(Value());
            completion(valueFromJson(result["value"]));
        });
    }

    // Fills in each marked subresource: a file when the engine still holds its content, else
    // its web address again.
    void fetchResources(std::string html, const Value::Array& urls, const std::string& nonce, const std::string& folder,
                        std::function<void(Result<PageArchive>)> completion) {
        struct Gather {
            std::mutex mutex;
            std::string html;
            std::vector<std::string> urls;
            std::vector<std::optional<Data>> contents;
            std::size_t remaining;
        };
        auto gather = std::make_shared<Gather>();
        gather->html = std::move(html);
        for (const auto& url : urls) gather->urls.push_back(url.asString() ? *url.asString() : std::string());
        gather->contents.resize(gather->urls.size());
        gather->remaining = gather->urls.size() + 1;
        auto finish = [gather, nonce, folder, completion = std::move(completion)] {
            PageArchive archive;
            archive.html = std::move(gather->html);
            for (std::size_t i = 0; i < gather->urls.size(); ++i) {
                std::string marker = "lumora-archive-" + nonce + "-" + std::to_string(i) + "-";
                std::string replacement;
                if (gather->contents[i]) {
                    std::string name = std::to_string(i) + archiveExtension(gather->urls[i]);
                    replacement = folder + "/" + name;
                    archive.resources.push_back({name, std::move(*gather->contents[i])});
                } else {
                    replacement = attributeEscaped(gather->urls[i]);
                }
                for (auto at = archive.html.find(marker); at != std::string::npos; at = archive.html.find(marker, at + replacement.size()))
                    archive.html.replace(at, marker.size(), replacement);
            }
            completion(std::move(archive));
        };
        auto arrived = [gather, finish] {
            bool last;
            {
                std::lock_guard lock(gather->mutex);
                last = --gather->remaining == 0;
            }
            if (last) finish();
        };
        std::string frame;
        {
            std::lock_guard lock(mutex_);
            frame = targetID_;
        }
        for (std::size_t i = 0; i < gather->urls.size(); ++i) {
            command("Page.getResourceContent", {{"frameId", frame}, {"url", gather->urls[i]}}, [gather, i, arrived](Result<Json> r) {
                if (r && (*r)["content"].is_string()) {
                    std::string content = (*r)["content"].get<std::string>();
                    std::optional<Data> data;
                    if (r->value("base64Encoded", false)) {
                        if (auto decoded = base64Decode(content)) data = std::move(*decoded);
                    } else {
                        data = Data(content.begin(), content.end());
                    }
                    std::lock_guard lock(gather->mutex);
                    gather->contents[i] = std::move(data);
                }
                arrived();
            });
        }
        arrived();
    }

    // The session a frame's commands go to: "" for the page's own. Called with mutex_ held.
    std::string sessionOfFrame(const std::string& frameID) const {
        auto owner = frameOwners_.find(frameID);
        return owner == frameOwners_.end() ? std::string() : owner->second;
    }

    // A frame of another process was attached from `parentSession`: it gets what the page's
    // session has for frames, then its document starts.
    void attachFrameSession(const std::string& session, const std::string& target, const std::string& parentSession) {
        bool noScripts, intercepts, noWebAuthentication;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            FrameSession frame;
            frame.targetID = target;
            frame.parentSession = parentSession == sessionID_ ? std::string() : parentSession;
            intercepts = frame.intercepts = interceptsRequests();
            frameSessions_[session] = std::move(frame);
            frameSessionOrder_.push_back(session);
            frameOwners_[target] = session;
            noScripts = pageScriptsDisabled_;
            noWebAuthentication = noEngineWebAuthentication_;
        }
        browser_->addSession(session, weak_from_this());
        auto& c = browser_->connection();
        for (const char* domain : {"Page.enable", "Runtime.enable"}) c.send(domain, Json::object(), session, nullptr);
        if (noScripts) c.send("Emulation.setScriptExecutionDisabled", {{"value", true}}, session, nullptr);
        if (noWebAuthentication) c.send("WebAuthn.enable", kNoEngineWebAuthentication, session, nullptr);
        // Its requests are paused as the page's are, from its first (the documents of the
        // frames inside it are requested here too).
        if (intercepts) c.send("Fetch.enable", kPauseEveryRequest, session, nullptr);
        c.send("Target.setAutoAttach", kFrameAutoAttach, session, nullptr);
        refreshFrameSession(session);
        c.send("Runtime.runIfWaitingForDebugger", Json::object(), session, nullptr);
    }

    // The frame's process let it go: its frames, contexts and those attached from it are gone.
    void detachFrameSession(const std::string& session) {
        std::vector<std::string> gone = {session};
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < gone.size(); ++i)
                for (const auto& [child, frame] : frameSessions_)
                    if (frame.parentSession == gone[i]) gone.push_back(child);
            for (const auto& s : gone) {
                frameSessions_.erase(s);
                std::erase(frameSessionOrder_, s);
                std::erase_if(frameOwners_, [&](const auto& owner) { return owner.second == s; });
                std::erase_if(contexts_, [&](const auto& context) { return context.second.session == s; });
            }
        }
        for (const auto& s : gone) browser_->removeSession(s);
    }

    void refreshFrameSessions() {
        std::vector<std::string> sessions;
        {
            std::lock_guard lock(mutex_);
            sessions = frameSessionOrder_;
        }
        for (const auto& session : sessions) refreshFrameSession(session);
    }

    // Puts the page's current scripts and message bindings in a frame session, in place of
    // those it had: the same new-document scripts, in the same worlds, as the page's session;
    // and pauses its requests when the page's are.
    void refreshFrameSession(const std::string& session) {
        std::vector<std::string> oldScripts, worlds, evaluationWorlds;
        std::vector<PageScript> scripts;
        bool hadBindings, hadEvaluations;
        std::optional<bool> intercepts;  // set: turn interception on or off
        std::uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            auto frame = frameSessions_.find(session);
            if (frame == frameSessions_.end()) return;
            oldScripts.swap(frame->second.scriptIDs);
            hadBindings = frame->second.hasBindings;
            generation = ++frame->second.generation;
            worlds = messageWorlds_;
            frame->second.hasBindings = !worlds.empty();
            hadEvaluations = frame->second.hasEvaluationBindings;
            evaluationWorlds = evaluationWorlds_;
            frame->second.hasEvaluationBindings = !evaluationWorlds.empty();
            if (mediaNeedsUserAction_) scripts.push_back({kMediaPolicyWorldName, std::string(kMediaUserActionScript)});
            if (refusesAutomaticWindows_) scripts.push_back({"", std::string(kNoAutomaticWindowsScript)});
            scripts.insert(scripts.end(), pageScripts_.begin(), pageScripts_.end());
            if (!styleSheetSource_.empty()) scripts.push_back({kEngineWorldName, styleSheetSource_});
            if (frame->second.intercepts != interceptsRequests()) intercepts = frame->second.intercepts = interceptsRequests();
        }
        auto& c = browser_->connection();
        if (intercepts) c.send(*intercepts ? "Fetch.enable" : "Fetch.disable", *intercepts ? kPauseEveryRequest : Json::object(), session, nullptr);
        for (const auto& id : oldScripts) c.send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}}, session, nullptr);
        if (hadBindings) c.send("Runtime.removeBinding", {{"name", kMessageBindingName}}, session, nullptr);
        for (const auto& world : worlds)
            c.send("Runtime.addBinding", {{"name", kMessageBindingName}, {"executionContextName", world}}, session, nullptr);
        if (hadEvaluations) c.send("Runtime.removeBinding", {{"name", kEvaluationBindingName}}, session, nullptr);
        for (const auto& world : evaluationWorlds)
            c.send("Runtime.addBinding", {{"name", kEvaluationBindingName}, {"executionContextName", world}}, session, nullptr);
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        for (const auto& script : scripts) {
            Json params = {{"source", script.source}};
            if (!script.worldName.empty()) params["worldName"] = script.worldName;
            c.send("Page.addScriptToEvaluateOnNewDocument", params, session, [weak, session, generation](Result<Json> r) {
                auto self = weak.lock();
                if (!self || !r || !(*r)["identifier"].is_string()) return;
                std::string id = (*r)["identifier"].get<std::string>();
                {
                    std::lock_guard lock(self->mutex_);
                    auto frame = self->frameSessions_.find(session);
                    if (frame == self->frameSessions_.end()) return;
                    if (frame->second.generation == generation) return frame->second.scriptIDs.push_back(id);
                }
                // The page's scripts changed meanwhile.
                self->browser_->connection().send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}}, session, nullptr);
            });
        }
    }

    // The session of the document holding the element that shows `frameID` (the element
    // showing a frame of another process is in its parent's), and the frame that session's
    // tree starts at (empty: the page's own).
    void ownerSession(const std::string& frameID, std::string& session, std::string& sessionFrame) {
        std::lock_guard lock(mutex_);
        session = sessionOfFrame(frameID);
        if (auto child = frameSessions_.find(session); child != frameSessions_.end() && child->second.targetID == frameID) {
            session = child->second.parentSession;
        }
        if (auto child = frameSessions_.find(session); child != frameSessions_.end()) sessionFrame = child->second.targetID;
    }

    // The backend node id of the element showing `frameID`, in its parent's document.
    void frameOwner(const std::string& frameID, std::function<void(Result<std::int64_t>)> done) {
        std::string session, sessionFrame;
        ownerSession(frameID, session, sessionFrame);
        commandIn(session, "DOM.getFrameOwner", {{"frameId", frameID}}, [frameID, done = std::move(done)](Result<Json> owner) {
            if (!owner || !(*owner)["backendNodeId"].is_number_integer())
                return done(makeWebEngineError(WebEngineError::FrameNotFound, "No frame " + frameID + " in this page"));
            done((*owner)["backendNodeId"].get<std::int64_t>());
        });
    }

    bool isMainFrame(const std::string& frameID) {
        std::lock_guard lock(mutex_);
        return frameID.empty() || frameID == targetID_;
    }

    // The node's id, frame and local name, from `DOM.describeNode` with `params` naming it.
    void describe(Json params, std::function<void(Result<ElementHandle>)> done, const std::string& session = "") {
        commandIn(session, "DOM.describeNode", std::move(params), [done = std::move(done)](Result<Json> r) {
            if (!r) return done(r.error());
            const Json& node = (*r)["node"];
            if (!node.is_object() || !node["backendNodeId"].is_number_integer())
                return done(makeWebEngineError(WebEngineError::ElementNotFound, "The element is not in the page"));
            ElementHandle element;
            element.nodeID = node["backendNodeId"].get<std::int64_t>();
            element.localName = node.value("localName", "");
            element.frameID = node.value("frameId", "");
            done(std::move(element));
        });
    }

    static constexpr const char* kShadowRootGroup = "lumora-shadow-roots";

    // A walk of elementsThroughShadowRoots: the level being matched, the roots it is matched in
    // (backend node ids; 0 is the document) and what it found so far.
    struct ShadowWalk {
        ContextRef context;
        std::vector<std::string> levels;
        std::size_t limit = 0;
        std::size_t level = 0;
        std::vector<std::int64_t> roots;
        std::size_t nextRoot = 0;
        std::vector<ElementHandle> found;
        std::function<void(Result<std::vector<ElementHandle>>)> done;
    };

    void matchNextRoot(const std::shared_ptr<ShadowWalk>& walk) {
        const bool last = walk->level + 1 == walk->levels.size();
        if (walk->nextRoot == walk->roots.size() || (last && walk->found.size() >= walk->limit)) {
            if (last) {
                if (walk->found.size() > walk->limit) walk->found.resize(walk->limit);
                return walk->done(std::move(walk->found));
            }
            return collectShadowRoots(walk, std::exchange(walk->found, {}), {});
        }
        const std::int64_t root = walk->roots[walk->nextRoot++];
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        auto matched = [weak, walk](Result<std::vector<ElementHandle>> found) {
            auto self = weak.lock();
            if (!self) return walk->done(terminatedError());
            if (!found) return walk->done(found.error());
            walk->found.insert(walk->found.end(), found->begin(), found->end());
            self->matchNextRoot(walk);
        };
        if (root == 0) return matchIn(walk->context, "", walk->levels[walk->level], std::move(matched));
        Json resolve = {{"backendNodeId", root}, {"executionContextId", walk->context.id}, {"objectGroup", kShadowRootGroup}};
        commandIn(walk->context.session, "DOM.resolveNode", std::move(resolve), [weak, walk, matched = std::move(matched)](Result<Json> r) mutable {
            auto self = weak.lock();
            if (!self) return walk->done(terminatedError());
            const std::string object = r ? (*r)["object"].value("objectId", "") : "";
            // A root gone with its host since it was described holds nothing.
            if (object.empty()) return self->matchNextRoot(walk);
            self->matchIn(walk->context, "", walk->levels[walk->level], std::move(matched), object);
        });
    }

    // The shadow roots of `hosts` from the `next`-th on, gathered into `roots`; then the walk's
    // next level is matched in them.
    void collectShadowRoots(const std::shared_ptr<ShadowWalk>& walk, std::vector<ElementHandle> hosts, std::vector<std::int64_t> roots,
                            std::size_t next = 0) {
        if (next == hosts.size()) {
            ++walk->level;
            walk->roots = std::move(roots);
            walk->nextRoot = 0;
            return matchNextRoot(walk);
        }
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        const std::int64_t host = hosts[next].nodeID;
        commandIn(walk->context.session, "DOM.describeNode", {{"backendNodeId", host}, {"depth", 0}},
                  [weak, walk, hosts = std::move(hosts), roots = std::move(roots), next](Result<Json> r) mutable {
            auto self = weak.lock();
            if (!self) return walk->done(terminatedError());
            if (r && (*r)["node"].contains("shadowRoots"))
                for (const auto& root : (*r)["node"]["shadowRoots"])
                    if (root.value("shadowRootType", "") != "user-agent" && root["backendNodeId"].is_number_integer())
                        roots.push_back(root["backendNodeId"].get<std::int64_t>());
            self->collectShadowRoots(walk, std::move(hosts), std::move(roots), next + 1);
        });
    }

    // The selectors travel as an argument (data), never as part of the script's source. With
    // `rootObject` (an object of the context's), they are matched inside that node, else in the
    // context's document.
    void matchIn(const ContextRef& context, const std::string& frameID, const std::string& selectors,
                 std::function<void(Result<std::vector<ElementHandle>>)> completion, const std::string& rootObject = "") {
        static constexpr const char* kGroup = "lumora-element-handles";
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        const std::string session = context.session;
        Json params = {{"arguments", Json::array({{{"value", selectors}}})}, {"returnByValue", false}, {"objectGroup", kGroup}};
        if (rootObject.empty()) {
            params["functionDeclaration"] = "function(s){return Array.from(document.querySelectorAll(s))}";
            params["executionContextId"] = context.id;
        } else {
            params["functionDeclaration"] = "function(s){return Array.from(this.querySelectorAll(s))}";
            params["objectId"] = rootObject;
        }
        bool main = isMainFrame(frameID);
        std::string frame;
        {
            std::lock_guard lock(mutex_);
            frame = frameID.empty() ? targetID_ : frameID;
        }
        auto finish = [weak, session, completion = std::move(completion)](Result<std::vector<ElementHandle>> result) {
            if (auto self = weak.lock()) self->commandIn(session, "Runtime.releaseObjectGroup", {{"objectGroup", kGroup}}, nullptr);
            completion(std::move(result));
        };
        commandIn(session, "Runtime.callFunctionOn", std::move(params), [weak, session, frame, main, finish](Result<Json> r) {
            auto self = weak.lock();
            if (!self) return finish(terminatedError());
            if (!r) return finish(r.error());
            if (auto ex = r->find("exceptionDetails"); ex != r->end())
                return finish(makeWebEngineError(WebEngineError::InvalidArgument, "The selectors are not valid"));
            std::string list = (*r)["result"].value("objectId", "");
            if (list.empty()) return finish(std::vector<ElementHandle>());
            self->elementsOfList(session, frame, main, list, finish);
        });
    }

    // The elements of the list object `list` of the session, in the list's order.
    void elementsOfList(const std::string& session, const std::string& frame, bool main, const std::string& list,
                        std::function<void(Result<std::vector<ElementHandle>>)> finish) {
        std::weak_ptr<ChromiumPage> weak = weak_from_this();
        commandIn(session, "Runtime.getProperties", {{"objectId", list}, {"ownProperties", true}},
                  [weak, session, frame, main, finish](Result<Json> properties) {
            auto self = weak.lock();
            if (!self) return finish(terminatedError());
            if (!properties) return finish(properties.error());
            std::vector<std::pair<std::size_t, std::string>> objects;
            for (const auto& p : (*properties)["result"]) {
                std::string name = p.value("name", "");
                if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::string id = p.contains("value") ? p["value"].value("objectId", "") : "";
                if (!id.empty()) objects.emplace_back(std::stoul(name), id);
            }
            std::sort(objects.begin(), objects.end());
            struct Gather {
                std::mutex mutex;
                std::vector<ElementHandle> elements;
                std::optional<Error> error;
                std::size_t remaining;
            };
            auto gather = std::make_shared<Gather>();
            gather->elements.resize(objects.size());
            gather->remaining = objects.size();
            if (objects.empty()) return finish(std::vector<ElementHandle>());
            for (std::size_t i = 0; i < objects.size(); ++i) {
                self->describe({{"objectId", objects[i].second}}, [gather, i, frame, main, finish](Result<ElementHandle> element) {
                    bool last;
                    {
                        std::lock_guard lock(gather->mutex);
                        if (element) {
                            gather->elements[i] = std::move(*element);
                            gather->elements[i].frameID = frame;
                            gather->elements[i].isInMainFrame = main;
                        } else if (!gather->error) {
                            gather->error = element.error();
                        }
                        last = --gather->remaining == 0;
                    }
                    if (!last) return;
                    if (gather->error) return finish(*gather->error);
                    finish(std::move(gather->elements));
                }, session);
            }
        });
    }

    std::shared_ptr<Browser> browser_;
    std::string browserContextID_;
    // Guarded by mutex_: the page opens in a window of its own.
    bool opensWindow_ = false;
    std::weak_ptr<PageClient> client_;
    std::function<void(const std::string&)> sawOrigin_;

    std::mutex mutex_;
    // Guarded by mutex_. The target's id is also its main frame's id.
    std::string targetID_;
    std::string sessionID_;
    bool ready_ = false;
    bool closed_ = false;
    bool terminated_ = false;
    // The engine closed the page's target (its window): no navigation brings it back.
    bool targetClosed_ = false;
    // Why the page could not be made, once its start failed.
    std::optional<Error> startError_;
    bool servesEmptyDocuments_ = false;
    bool servesCustomSchemes_ = false;
    // A document handed in by navigateWithDocument, served to the main frame's next document
    // request; interception stays on once it was used.
    struct PendingDocument {
        std::string url;  // as documentRequestKey() writes it
        std::string html;
    };
    std::optional<PendingDocument> pendingDocument_;
    bool servesDocuments_ = false;
    bool pageScriptsDisabled_ = false;
    bool refusesImages_ = false;
    bool mediaNeedsUserAction_ = false;
    bool noEngineWebAuthentication_ = false;
    bool runsWhenInactive_ = false;
    bool refusesAutomaticWindows_ = false;
    bool refusesRefreshes_ = false;
    // The documents that refreshes of the page's frames asked for while refreshes are refused,
    // by frame and document (documentRequestKey()): each one's request is aborted when it comes,
    // which leaves the frame on its document and shows no error page.
    std::set<std::pair<std::string, std::string>> refusedRefreshes_;
    // Set: the only hosts the page's requests other than its main document may go to.
    std::optional<std::vector<std::string>> allowedNetworkHosts_;
    // The page had a host limit at some point: its requests stay paused.
    bool limitsHosts_ = false;
    // Whom the host's last load was made for, told to the bundle with its document's requests.
    URLRequest::Attribution documentAttribution_ = URLRequest::Attribution::Developer;
    // The main frame's last navigation the page asked for, waiting for the view's decision:
    // its document (documentRequestKey()), the decision once it came, and the document's
    // request (the event and its sessions: as received, as answered) paused until it comes.
    // A main-frame document request may also have gone on unheld before the decision (paused
    // before the page's ask reached us, or under another address): a cancel cannot refuse it.
    struct NavigationDecision {
        std::string document;
        std::optional<bool> allowed;
        std::optional<std::tuple<Json, std::string, std::string>> paused;
        bool documentMayHaveGone = false;
    };
    std::optional<NavigationDecision> navigationDecision_;
    bool navigating_ = false;
    // Counts the host's navigations and stops: a navigation's answer counts only while it is
    // the last.
    std::uint64_t navigationGeneration_ = 0;
    bool draining_ = false;
    std::vector<std::function<void(bool)>> queued_;
    // By a number of our own: the engine's ids are per session.
    std::map<std::int64_t, ExecutionContext> contexts_;
    std::int64_t nextContextKey_ = 1;
    // A frame of another process: its own session, attached from the session of its parent.
    struct FrameSession {
        std::string targetID;  // also its frame's id
        std::string parentSession;  // "" for the page's own
        std::vector<std::string> scriptIDs;
        bool hasBindings = false;
        bool hasEvaluationBindings = false;
        bool intercepts = false;  // its requests are paused
        std::uint64_t generation = 0;  // of its page scripts, which change with the page's
    };
    std::map<std::string, FrameSession> frameSessions_;
    std::vector<std::string> frameSessionOrder_;  // as they attached
    // The frames those sessions hold, to their session.
    std::map<std::string, std::string> frameOwners_;
    // What every document of the page gets: its scripts, and the user style sheets' ("" none).
    std::vector<PageScript> pageScripts_;
    std::string styleSheetSource_;
    // The script of the sheets as last set, an empty set's included ("" before any was set).
    std::string styleSheetsNow_;
    // Frame id to (URL, security origin), as last committed.
    std::map<std::string, std::pair<std::string, std::string>> frameURLs_;
    // Frame id to the loader of the document it last committed (the frame tree's document
    // identifier): a frame's page messages name the document they came from.
    std::map<std::string, std::string> frameDocuments_;
    // The main frame's document asked for and not yet committed: the engine may pause that
    // document's first subresources before it reports the commit.
    std::optional<std::string> uncommittedDocument_;
    std::vector<std::string> scriptIDs_;
    // The new-document script of the user style sheets, and the number of their last change.
    std::optional<std::string> styleSheetScriptID_;
    std::uint64_t styleSheetGeneration_ = 0;
    // Element pictures being taken, and the visibility adjustments and style sheet changes
    // asked for meanwhile, in order (see holdForPictures).
    std::size_t picturesTaking_ = 0;
    std::vector<std::function<void()>> heldForPictures_;
    std::vector<std::string> messageWorlds_;
    std::vector<std::string> evaluationWorlds_;
    std::vector<std::shared_ptr<const contentrules::ContentRuleList>> ruleLists_;
    std::shared_ptr<WebProcessPlugIn> plugIn_;
    std::shared_ptr<WebProcessPlugInBrowserContextController> plugInContext_;
    // The engine's network ids (a redirect keeps its request's) to the bundle's resource numbers.
    std::map<std::string, std::uint64_t> plugInResources_;
    std::uint64_t nextPlugInResource_ = 1;
    // URLs this page is loading itself for its bundle; their own requests pass.
    std::multiset<std::string> plugInOwnLoads_;

public:
    // The frame as the bundle sees it, its scripts run in the bundle's own world.
    WebProcessPlugInFrame plugInFrame(const std::string& frameID);
    // Answers a request paused in `session` as the page's load delegate says; false without a delegate.
    bool askPlugInAboutRequest(const Json& params, const std::string& session);
    // The view's decision about the page's navigation to `document` came.
    void navigationDecided(const std::string& document, bool allowed);
    void loadForPlugInWithoutCookies(const std::string& requestID, const std::string& url, const std::string& session);
    void tellPlugInAboutMainFrame(bool onload);
};

WebProcessPlugInFrame ChromiumPage::plugInFrame(const std::string& frameID) {
    FrameInfo info;
    {
        std::lock_guard lock(mutex_);
        info.frameID = frameID;
        info.isMainFrame = frameID == targetID_;
        if (auto known = frameURLs_.find(frameID); known != frameURLs_.end()) {
            info.url = known->second.first;
            info.securityOrigin = known->second.second;
        }
    }
    std::weak_ptr<ChromiumPage> weak = weak_from_this();
    std::string evaluationFrame = info.isMainFrame ? "" : frameID;
    return WebProcessPlugInFrame(info, [weak, evaluationFrame, frameID, isMain = info.isMainFrame](
                                           const WebProcessPlugInScript& script, std::function<void(WebProcessPlugInScriptAnswer)> completion) {
        auto self = weak.lock();
        if (!self) return completion({});
        Evaluation e;
        e.frameID = evaluationFrame;
        e.worldName = script.worldName;
        if (!script.isFunctionBody) {
            e.source = script.source;
            return self->evaluate(std::move(e), [completion = std::move(completion)](Result<Value> result) {
                completion({result ? std::optional<Value>(std::move(*result)) : std::nullopt, std::nullopt});
            });
        }
        std::string parameters = script.answersElement ? "createJSHandle" : "";
        Value::Array values;
        for (const auto& entry : script.arguments) {
            if (!isValidScriptMessageHandlerName(entry.first) || entry.first == "createJSHandle") return completion({});
            parameters += (parameters.empty() ? "" : ",") + entry.first;
            values.push_back(entry.second);
        }
        auto encoded = json::encode(Value(std::move(values)));
        if (!encoded) return completion({});
        e.isFunction = true;
        e.argumentsJSON = std::move(*encoded);
        if (script.answersElement) {
            // The element comes back as a handle of this frame: a list of one handle the call's
            // own factory made, or nothing.
            e.source = "async function(" + parameters + "){\nconst element = await (async () => {\n" + script.source +
                       "\n})();\nreturn element instanceof Element ? [createJSHandle(element)] : null;\n}";
            return self->evaluateForHandles(std::move(e), [completion = std::move(completion), frameID, isMain](Result<ScriptHandlesAnswer> answer) {
                WebProcessPlugInScriptAnswer reply;
                if (answer && answer->handles && answer->handles->size() == 1) {
                    reply.element = answer->handles->front();
                    reply.element->frameID = frameID;
                    reply.element->isInMainFrame = isMain;
                }
                completion(std::move(reply));
            });
        }
        e.source = "async function(" + parameters + "){\n" + script.source + "\n}";
        self->evaluate(std::move(e), [completion = std::move(completion)](Result<Value> result) {
            completion({result ? std::optional<Value>(std::move(*result)) : std::nullopt, std::nullopt});
        });
    });
}

void ChromiumPage::navigationDecided(const std::string& document, bool allowed) {
    std::optional<std::tuple<Json, std::string, std::string>> paused;
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        if (!navigationDecision_ || navigationDecision_->document != document) return;
        if (!navigationDecision_->paused) {
            navigationDecision_->allowed = allowed;
            // A document request that will not be paused (the page's requests go on unheld, or
            // the address is fetched by no request of the network), or that may have gone on
            // already, cannot be refused: the page's loading is stopped instead, which cancels
            // the navigation while it has not committed.
            const auto parsed = URL::parse(document);
            const bool networkDocument = parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
            stop = !allowed && (!interceptsRequests() || !networkDocument || navigationDecision_->documentMayHaveGone);
            if (stop) navigationDecision_.reset();
        }
        if (navigationDecision_ && navigationDecision_->paused) {
            paused = std::move(navigationDecision_->paused);
            navigationDecision_.reset();
        }
    }
    if (stop) return command("Page.stopLoading", Json::object(), nullptr);
    if (!paused) return;
    auto& [params, eventSession, session] = *paused;
    if (!allowed) return commandIn(session, "Fetch.failRequest", {{"requestId", params.value("requestId", "")}, {"errorReason", "Aborted"}}, nullptr);
    // Allowed: the request goes on as any other the page makes.
    handleEvent("Fetch.requestPaused", params, eventSession);
}

bool ChromiumPage::askPlugInAboutRequest(const Json& params, const std::string& session) {
    std::shared_ptr<WebProcessPlugInBrowserContextController> context;
    {
        std::lock_guard lock(mutex_);
        context = plugInContext_;
    }
    auto delegate = context ? context->loadDelegate() : nullptr;
    if (!delegate) return false;
    const std::string requestID = params.value("requestId", "");
    const std::string url = params["request"].value("url", "");
    const std::string resourceType = params.value("resourceType", "");
    std::uint64_t resource;
    bool isNew;
    {
        std::lock_guard lock(mutex_);
        if (resourceType != "Document") {
            if (auto own = plugInOwnLoads_.find(url); own != plugInOwnLoads_.end()) {
                plugInOwnLoads_.erase(own);
                commandIn(session, "Fetch.continueRequest", {{"requestId", requestID}}, nullptr);
                return true;
            }
        }
        std::string key = params.value("networkId", requestID);
        auto [entry, inserted] = plugInResources_.try_emplace(key, nextPlugInResource_);
        if (inserted) ++nextPlugInResource_;
        resource = entry->second;
        isNew = inserted;
    }
    WebProcessPlugInFrame frame = plugInFrame(params.value("frameId", ""));
    WebProcessPlugInRequest request;
    request.url = url;
    request.httpMethod = params["request"].value("method", "GET");
    if (resourceType == "Document" && frame.isMainFrame()) {
        std::lock_guard lock(mutex_);
        request.attribution = documentAttribution_;
    }
    if (isNew)
        delegate->didInitiateLoadForResource(context, frame, resource, request, resourceType == "Document" && frame.isMainFrame());
    auto answer = delegate->willSendRequestForResource(context, frame, resource, request, !isNew);
    if (!answer) {
        commandIn(session, "Fetch.failRequest", {{"requestId", requestID}, {"errorReason", "BlockedByClient"}}, nullptr);
    } else if (!answer->shouldHandleCookies) {
        loadForPlugInWithoutCookies(requestID, answer->url, session);
    } else if (answer->url != url) {
        commandIn(session, "Fetch.continueRequest", {{"requestId", requestID}, {"url", answer->url}}, nullptr);
    } else {
        commandIn(session, "Fetch.continueRequest", {{"requestId", requestID}}, nullptr);
    }
    return true;
}

// The engine adds the store's cookies after interception, so a request without them is loaded
// here (from the main frame) without credentials and its answer handed to the page, less any
// cookie it would set, on the session that paused the request.
void ChromiumPage::loadForPlugInWithoutCookies(const std::string& requestID, const std::string& url, const std::string& session) {
    std::string frame;
    {
        std::lock_guard lock(mutex_);
        frame = targetID_;
        plugInOwnLoads_.insert(url);
    }
    std::weak_ptr<ChromiumPage> weak = weak_from_this();
    // Once the load is over its URL no longer passes unasked.
    auto settle = [weak, url] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        if (auto own = self->plugInOwnLoads_.find(url); own != self->plugInOwnLoads_.end()) self->plugInOwnLoads_.erase(own);
    };
    auto fail = [weak, requestID, session, settle] {
        settle();
        if (auto self = weak.lock()) self->commandIn(session, "Fetch.failRequest", {{"requestId", requestID}, {"errorReason", "Failed"}}, nullptr);
    };
    Json params = {{"frameId", frame}, {"url", url}, {"options", {{"disableCache", false}, {"includeCredentials", false}}}};
    command("Network.loadNetworkResource", std::move(params), [weak, requestID, session, fail, settle](Result<Json> r) {
        auto self = weak.lock();
        if (!self) return;
        if (!r) return fail();
        const Json& resource = (*r)["resource"];
        if (!resource.contains("stream") || !resource.value("success", false)) return fail();
        Json headers = Json::array();
        if (auto h = resource.find("headers"); h != resource.end() && h->is_object())
            for (const auto& [name, value] : h->items()) {
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
                if (lower == "set-cookie" || lower == "content-encoding" || lower == "content-length" || !value.is_string()) continue;
                headers.push_back({{"name", name}, {"value", value.get<std::string>()}});
            }
        int status = resource.value("httpStatusCode", 200);
        self->readStream(resource["stream"].get<std::string>(), std::size_t{8} << 20, std::make_shared<Data>(),
                         [weak, requestID, session, fail, settle, headers = std::move(headers), status](Result<Data> body) {
            auto self = weak.lock();
            if (!self) return;
            if (!body) return fail();
            settle();
            self->commandIn(session, "Fetch.fulfillRequest", {{"requestId", requestID}, {"responseCode", status}, {"responseHeaders", headers},
                                                             {"body", base64Encode(*body)}}, nullptr);
        });
    });
}

void ChromiumPage::tellPlugInAboutMainFrame(bool onload) {
    std::shared_ptr<WebProcessPlugInBrowserContextController> context;
    std::string main;
    {
        std::lock_guard lock(mutex_);
        context = plugInContext_;
        main = targetID_;
    }
    auto delegate = context ? context->loadDelegate() : nullptr;
    if (!delegate) return;
    WebProcessPlugInFrame frame = plugInFrame(main);
    if (onload) delegate->didHandleOnloadEventsForFrame(context, frame);
    else delegate->didFinishDocumentLoadForFrame(context, frame);
}

void ChromiumPage::handleEvent(const std::string& method, const Json& params, const std::string& eventSession) {
    auto client = client_.lock();
    // The session as contexts keep it: "" for the page's own, else a frame's of another process.
    std::string session;
    {
        std::lock_guard lock(mutex_);
        if (eventSession != sessionID_) session = eventSession;
    }
    const bool own = session.empty();
    // The key of the context `id` of this session; none when it is not known.
    const auto contextKey = [&](std::int64_t id) -> std::optional<std::int64_t> {
        for (const auto& [key, context] : contexts_)
            if (context.session == session && context.engineID == id) return key;
        return std::nullopt;
    };
    if (method == "Runtime.executionContextCreated") {
        const Json& c = params["context"];
        const Json& aux = c.value("auxData", Json::object());
        std::string type = aux.value("type", "");
        if (type != "default" && type != "isolated") return;
        std::lock_guard lock(mutex_);
        contexts_[nextContextKey_++] = {aux.value("frameId", ""), type == "default" ? "" : c.value("name", ""), session,
                                        c.value("id", std::int64_t{0})};
    } else if (method == "Runtime.executionContextDestroyed") {
        std::lock_guard lock(mutex_);
        if (auto key = contextKey(params.value("executionContextId", std::int64_t{0}))) contexts_.erase(*key);
    } else if (method == "Runtime.executionContextsCleared") {
        std::lock_guard lock(mutex_);
        std::erase_if(contexts_, [&](const auto& context) { return context.second.session == session; });
    } else if (method == "Target.attachedToTarget") {
        const Json& target = params["targetInfo"];
        const std::string attached = params.value("sessionId", "");
        if (attached.empty()) return;
        if (target.value("type", "") == "iframe") return attachFrameSession(attached, target.value("targetId", ""), eventSession);
        // Only frames are asked for; anything else goes on without us.
        browser_->connection().send("Runtime.runIfWaitingForDebugger", Json::object(), attached, nullptr);
        browser_->connection().send("Target.detachFromTarget", {{"sessionId", attached}}, eventSession, nullptr);
    } else if (method == "Target.detachedFromTarget") {
        detachFrameSession(params.value("sessionId", ""));
    } else if (method == "Runtime.bindingCalled" && params.value("name", "") == kEvaluationBindingName) {
        ContextRef context;
        {
            std::lock_guard lock(mutex_);
            auto key = contextKey(params.value("executionContextId", std::int64_t{0}));
            if (!key) return;
            const auto& known = contexts_.at(*key);
            // Only a world this page gave named script buffers may have a script evaluated.
            if (std::find(evaluationWorlds_.begin(), evaluationWorlds_.end(), known.worldName) == evaluationWorlds_.end()) return;
            context = {known.session, known.engineID};
        }
        evaluateScriptFromPage(context, params.value("payload", ""));
    } else if (method == "Runtime.bindingCalled") {
        if (params.value("name", "") != kMessageBindingName || !client) return;
        // The visual viewport of the main frame changed (the person's pinch): geometry anew.
        if (params.value("payload", "") == kViewportChangedPayload) return reportViewGeometry();
        RawScriptMessage message;
        message.payload = params.value("payload", "");
        {
            std::lock_guard lock(mutex_);
            auto key = contextKey(params.value("executionContextId", std::int64_t{0}));
            if (!key) return;
            auto it = contexts_.find(*key);
            message.contextID = *key;
            message.worldName = it->second.worldName;
            // Only a world this page exposed the binding to may post.
            if (std::find(messageWorlds_.begin(), messageWorlds_.end(), message.worldName) == messageWorlds_.end()) return;
            message.frame.frameID = it->second.frameID;
            message.frame.isMainFrame = it->second.frameID == targetID_;
            auto frame = frameURLs_.find(it->second.frameID);
            if (frame != frameURLs_.end()) {
                message.frame.url = frame->second.first;
                message.frame.securityOrigin = frame->second.second;
            }
            // The frame's document as last committed: the one whose scripts post, since a
            // document's scripts stop before the engine reports the commit of the next one.
            if (auto document = frameDocuments_.find(it->second.frameID); document != frameDocuments_.end())
                message.frame.documentIdentifier = document->second;
        }
        client->pageDidReceiveScriptMessage(std::move(message));
    } else if (method == "Page.frameStartedLoading") {
        bool main;
        {
            std::lock_guard lock(mutex_);
            main = params.value("frameId", "") == targetID_ && navigating_;
        }
        if (main && client) client->pageDidStartProvisionalNavigation();
    } else if (method == "Page.frameRequestedNavigation") {
        bool main;
        {
            std::lock_guard lock(mutex_);
            main = own && params.value("frameId", "") == targetID_;
            const std::string reason = params.value("reason", "");
            if (refusesRefreshes_ && (reason == "metaTagRefresh" || reason == "httpHeaderRefresh")) {
                refusedRefreshes_.emplace(params.value("frameId", ""), documentRequestKey(params.value("url", "")));
                return;
            }
        }
        if (main && client) {
            const std::string url = params.value("url", "");
            const std::string document = documentRequestKey(url);
            {
                std::lock_guard lock(mutex_);
                // The document's request came before the page's ask: it went on unheld.
                const bool gone = uncommittedDocument_ && documentRequestKey(*uncommittedDocument_) == document;
                navigationDecision_ = NavigationDecision{document, std::nullopt, std::nullopt, gone};
                documentAttribution_ = URLRequest::Attribution::Developer;
            }
            client->pageDidRequestNavigation(url);
            // The view decides. While the page's requests are paused (a bundle, a host limit,
            // rule lists) the document's request waits for the decision and a cancel refuses
            // it; otherwise, and for an address no paused request fetches (about:, blob:), a
            // cancel stops the page's loading, which ends the navigation unless it committed
            // first: the engine's protocol holds no navigation but through its requests. The
            // engine itself refuses top-level data: and file: documents of a web page and
            // hands other schemes to no application.
            const std::string reason = params.value("reason", ""), disposition = params.value("disposition", "");
            NavigationAction action;
            action.navigationType = reason == "anchorClick"                                           ? NavigationType::LinkActivated
                                    : reason == "formSubmissionGet" || reason == "formSubmissionPost" ? NavigationType::FormSubmitted
                                    : reason == "reload"                                              ? NavigationType::Reload
                                                                                                      : NavigationType::Other;
            action.requestURL = url;
            action.sourceFrame.frameID = params.value("frameId", "");
            action.sourceFrame.isMainFrame = true;
            {
                std::lock_guard lock(mutex_);
                if (auto frame = frameURLs_.find(action.sourceFrame.frameID); frame != frameURLs_.end()) {
                    action.sourceFrame.url = frame->second.first;
                    action.sourceFrame.securityOrigin = frame->second.second;
                }
            }
            if (disposition != "newTab" && disposition != "newWindow") action.targetFrame = action.sourceFrame;
            // Allowed, it goes ahead as a download when that is where it goes.
            const std::int64_t goesAhead = disposition == "download" ? NavigationActionPolicyDownload : NavigationActionPolicyAllow;
            std::weak_ptr<ChromiumPage> weak = weak_from_this();
            client->pageDecidePolicyForNavigationAction(action, [weak, action, goesAhead, document](std::int64_t policy) {
                auto self = weak.lock();
                if (!self) return;
                const bool allowed = policy != NavigationActionPolicyCancel;
                if (auto c = self->client_.lock(); c && allowed) c->pageDidDecidePolicyForNavigationAction(action, goesAhead);
                self->navigationDecided(document, allowed);
            });
        }
    } else if (method == "Page.frameNavigated") {
        const Json& f = params["frame"];
        std::string url = f.value("url", "") + f.value("urlFragment", "");
        std::string origin = f.value("securityOrigin", "");
        bool custom = false;
        if (auto customURL = customSchemeURLForStandIn(url)) {
            url = std::move(*customURL);
            origin = url.substr(0, url.find_first_of("/?#", url.find("://") + 3));
            custom = true;
        }
        bool main = own && !f.contains("parentId");
        {
            std::lock_guard lock(mutex_);
            frameURLs_[f.value("id", "")] = {url, origin};
            if (auto loader = f.find("loaderId"); loader != f.end() && loader->is_string() && !loader->get<std::string>().empty())
                frameDocuments_[f.value("id", "")] = loader->get<std::string>();
            else
                frameDocuments_.erase(f.value("id", ""));
            if (main) uncommittedDocument_.reset();
            if (!own && frameSessions_.count(session)) frameOwners_[f.value("id", "")] = session;
        }
        if (sawOrigin_ && !custom && !origin.empty() && origin != "null" && origin != "://") sawOrigin_(origin);
        if (main) {
            // A document committed while the sheets were being replaced may have been given
            // the ones before (the engine's removal of the old new-document script comes
            // after): it takes the sheets as they are now.
            std::string sheetsNow;
            {
                std::lock_guard lock(mutex_);
                sheetsNow = styleSheetsNow_;
            }
            if (!sheetsNow.empty()) {
                Evaluation e;
                e.worldName = kEngineWorldName;
                e.source = std::move(sheetsNow);
                evaluate(std::move(e), [](Result<Value>) {});
            }
        }
        if (main && client) client->pageDidCommitNavigation(url, f.value("mimeType", ""));
        if (main) reportViewGeometry();
    } else if (method == "Fetch.requestPaused") {
        std::string url = params["request"].value("url", "");
        std::string requestID = params.value("requestId", "");
        // Answered on the session that paused it: the page's, or its frame's of another process.
        if (auto custom = customSchemeURLForStandIn(url)) return serveCustomScheme(requestID, *custom, session);
        bool cancelledByPolicy = false;
        {
            std::lock_guard lock(mutex_);
            const bool mainDocument = params.value("resourceType", "") == "Document" && params.value("frameId", "") == targetID_;
            if (mainDocument && navigationDecision_ && navigationDecision_->document == documentRequestKey(url)) {
                if (!navigationDecision_->allowed) {
                    navigationDecision_->paused = std::make_tuple(params, eventSession, session);
                    return;
                }
                cancelledByPolicy = !*navigationDecision_->allowed;
                navigationDecision_.reset();
            } else if (mainDocument && navigationDecision_ && !navigationDecision_->allowed) {
                navigationDecision_->documentMayHaveGone = true;
            }
        }
        // An aborted navigation leaves its frame on the document it has.
        if (cancelledByPolicy) return commandIn(session, "Fetch.failRequest", {{"requestId", requestID}, {"errorReason", "Aborted"}}, nullptr);
        bool blocked = false, empty = false, refusedRefresh = false;
        std::optional<std::string> document;
        std::optional<BlockedRequest> refusedByRule;
        std::optional<LoadedSubresource> loaded;
        {
            std::lock_guard lock(mutex_);
            const bool mainDocument = params.value("resourceType", "") == "Document" && params.value("frameId", "") == targetID_;
            if (!mainDocument) loaded = LoadedSubresource{url, pageDocumentOf(params)};
            if (pendingDocument_ && mainDocument && documentRequestKey(url) == pendingDocument_->url)
                document = std::exchange(pendingDocument_, std::nullopt)->html;
            refusedRefresh = params.value("resourceType", "") == "Document" &&
                             refusedRefreshes_.erase({params.value("frameId", ""), documentRequestKey(url)}) != 0;
            if (mainDocument && !refusedRefresh) uncommittedDocument_ = url;
            blocked = refusesNetworkRequest(url, mainDocument);
            blocked = blocked || (refusesImages_ && params.value("resourceType", "") == "Image");
            for (const auto& list : ruleLists_) {
                if (blocked) break;
                if (!list->blocks(url)) continue;
                blocked = true;
                refusedByRule = BlockedRequest{url, mainDocument ? url : pageDocumentOf(params), list->identifier()};
            }
            empty = servesEmptyDocuments_;
        }
        // An aborted navigation leaves its frame on the document it has.
        if (refusedRefresh) return commandIn(session, "Fetch.failRequest", {{"requestId", requestID}, {"errorReason", "Aborted"}}, nullptr);
        if (document) {
            Json headers = Json::array({{{"name", "Content-Type"}, {"value", "text/html; charset=utf-8"}}, {{"name", "Cache-Control"}, {"value", "no-store"}}});
            std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(document->data()), document->size());
            return commandIn(session, "Fetch.fulfillRequest", {{"requestId", requestID}, {"responseCode", 200}, {"responseHeaders", headers},
                                                    {"body", base64Encode(bytes)}}, nullptr);
        }
        if (empty) {
            Json headers = Json::array({{{"name", "Content-Type"}, {"value", "text/html"}}});
            return commandIn(session, "Fetch.fulfillRequest", {{"requestId", requestID}, {"responseCode", 200}, {"responseHeaders", headers}, {"body", ""}}, nullptr);
        }
        if (blocked) {
            commandIn(session, "Fetch.failRequest", {{"requestId", requestID}, {"errorReason", "BlockedByClient"}}, nullptr);
            if (refusedByRule && client) client->pageDidBlockRequest(std::move(*refusedByRule));
        } else if (!askPlugInAboutRequest(params, session)) {
            commandIn(session, "Fetch.continueRequest", {{"requestId", requestID}}, nullptr);
            if (loaded && client) client->pageDidLoadSubresource(std::move(*loaded));
        }
    } else if (!own) {
        // The rest is the page's own: its main frame's load, its renderer.
        return;
    } else if (method == "Page.loadEventFired") {
        bool wasNavigating;
        {
            std::lock_guard lock(mutex_);
            wasNavigating = std::exchange(navigating_, false);
        }
        tellPlugInAboutMainFrame(true);
        if (wasNavigating && client) client->pageDidFinishNavigation();
    } else if (method == "Page.domContentEventFired") {
        tellPlugInAboutMainFrame(false);
    } else if (method == "Page.frameResized") {
        // The viewport took a new size (the window's, or the engine's own zoom of the page).
        reportViewGeometry();
    } else if (method == "Inspector.targetCrashed") {
        terminate();
    } else if (method == "Inspector.detached" && own) {
        // The page's session ended while we held it (the host's own close lets go of it first, so
        // it does not come here). When its target is gone too, its window or tab was closed in
        // the engine. The engine may still list the target for a moment after the session ends,
        // so it is asked again for a few seconds before the page is taken to live on.
        checkTargetClosed(weak_from_this(), 25);
    }
}

void Browser::route(const std::string& method, const Json& params, const std::string& session) {
    readerThread_ = std::this_thread::get_id();
    if (session.empty()) return;
    std::shared_ptr<ChromiumPage> page;
    SessionEvents listener;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(session);
        if (it != sessions_.end()) page = it->second.lock();
        else if (auto found = listeners_.find(session); found != listeners_.end()) listener = found->second;
    }
    if (page) page->handleEvent(method, params, session);
    else if (listener) listener(method, params);
}

void Browser::closed() {
    readerThread_ = std::this_thread::get_id();
    std::vector<std::shared_ptr<ChromiumPage>> pages;
    {
        std::lock_guard lock(mutex_);
        for (auto& [session, weak] : sessions_)
            if (auto p = weak.lock()) pages.push_back(p);
        sessions_.clear();
        listeners_.clear();
    }
    if (!closing_) engineLog().error("The engine process {} ended", {log::Pub(static_cast<long>(process_->pid()))});
    for (auto& p : pages) p->browserEnded();
}

void ProfilesToRemove::removeAtExit() {
    std::vector<std::shared_ptr<Browser>> held;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (auto browser = entry.browser.lock()) held.push_back(std::move(browser));
    }
    for (const auto& browser : held) browser->end();
    std::vector<std::filesystem::path> left;
    {
        std::unique_lock lock(mutex_);
        settled_.wait_for(lock, std::chrono::seconds(5), [&] { return ending_ == 0; });
        for (const auto& entry : entries_) left.push_back(entry.directory);
    }
    for (const auto& directory : left) removeProfileDirectory(directory);
}

std::filesystem::path makeTemporaryProfile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-webengine-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return {};
    return std::filesystem::path(buffer.data());
}

// The font folders of the person rather than of the system, as the desktop's font
// configuration names them: the data home's "fonts" and the home's ".fonts".
std::vector<std::filesystem::path> userFontDirectories() {
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/') folders.push_back(std::filesystem::path(dataHome) / "fonts");
    else if (home && *home == '/') folders.push_back(std::filesystem::path(home) / ".local/share/fonts");
    if (home && *home == '/') folders.push_back(std::filesystem::path(home) / ".fonts");
    return folders;
}

// A font configuration for a browser that uses only the system's fonts: the desktop's own,
// with every font file in the person's font folders rejected. Written into the browser's
// profile; the entry that points the browser's process at it.
std::optional<std::string> writeSystemFontsConfiguration(const std::filesystem::path& profile) {
    std::string rejected;
    for (const auto& folder : userFontDirectories()) rejected += "      <glob>" + xmlEscapedText(folder.lexically_normal().string()) + "/*</glob>\n";
    const std::string configuration = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
                                      "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                                      "  <selectfont>\n    <rejectfont>\n" + rejected + "    </rejectfont>\n  </selectfont>\n</fontconfig>\n";
    const auto file = profile / "system-fonts.conf";
    std::ofstream out(file, std::ofstream::binary | std::ofstream::trunc);
    out << configuration;
    out.close();
    if (!out) return std::nullopt;
    return "FONTCONFIG_FILE=" + file.string();
}

// The browser the non-persistent stores share, kept while one of them uses it; with
// `systemFontsOnly`, the one whose pages see only the system's fonts, which is another
// process, since a browser's fonts are those of its process's font configuration.
std::shared_ptr<Browser> sharedEphemeralBrowser(std::optional<Error>& error, bool systemFontsOnly = false) {
    static std::mutex mutex;
    static std::weak_ptr<Browser> sharedBrowsers[2];
    std::lock_guard lock(mutex);
    auto& shared = sharedBrowsers[systemFontsOnly ? 1 : 0];
    if (auto b = shared.lock(); b && b->alive()) return b;
    auto dir = makeTemporaryProfile();
    if (dir.empty()) {
        error = makeWebEngineError(WebEngineError::EngineUnavailable, "No temporary profile directory");
        return nullptr;
    }
    std::vector<std::string> environment;
    if (systemFontsOnly) {
        auto entry = writeSystemFontsConfiguration(dir);
        if (!entry) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
            error = makeWebEngineError(WebEngineError::EngineUnavailable, "The font configuration of the system's fonts could not be written");
            return nullptr;
        }
        environment.push_back(*entry);
    }
    auto launched = Browser::launch(dir, true, false, environment);
    if (!launched) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        error = launched.error();
        return nullptr;
    }
    shared = *launched;
    return *launched;
}

// A page that cannot exist because the engine did not start: every call fails at once.
class UnavailablePage : public PageBackend {
public:
    UnavailablePage(Error error, std::weak_ptr<PageClient> client) : error_(std::move(error)), client_(std::move(client)) {}
    void setContent(PageContent) override {}
    void setUserStyleSheets(std::vector<PageStyleSheet>) override {}
    void navigate(const std::string&) override {
        if (auto c = client_.lock()) c->pageDidFailProvisionalNavigation(error_);
    }
    void setAllowedNetworkHosts(std::optional<std::vector<std::string>>) override {}
    void evaluate(Evaluation, std::function<void(Result<Value>)> completion) override { completion(error_); }
    void frames(std::function<void(Result<std::vector<FrameInfo>>)> completion) override { completion(error_); }
    void stopLoading() override {}
    void evaluateForHandles(Evaluation, std::function<void(Result<ScriptHandlesAnswer>)> completion) override { completion(error_); }
    void snapshot(const SnapshotConfiguration&, std::function<void(Result<Data>)> completion) override { completion(error_); }
    void elementAtPoint(double, double, const HitTestOptions&, std::function<void(Result<std::optional<ElementHandle>>)> completion) override {
        completion(error_);
    }
    void elementsMatching(const std::string&, const std::string&, const std::string&,
                          std::function<void(Result<std::vector<ElementHandle>>)> completion) override {
        completion(error_);
    }
    void elementsThroughShadowRoots(const std::vector<std::string>&, std::size_t, std::function<void(Result<std::vector<ElementHandle>>)> completion) override {
        completion(error_);
    }
    void archive(const std::vector<std::string>&, const std::string&, std::function<void(Result<PageArchive>)> completion) override {
        completion(error_);
    }
    void reply(std::int64_t, std::int64_t, Result<Value>) override {}
    void rawCommand(const std::string&, const std::string&, std::function<void(Result<std::string>)> completion) override { completion(error_); }
    void applicationManifest(std::function<void(Result<std::optional<ManifestSource>>)> completion) override { completion(error_); }
    void loadResource(const std::string&, std::size_t, std::function<void(Result<Data>)> completion) override { completion(error_); }
    void decodeImage(const Data&, int, std::function<void(Result<Data>)> completion) override { completion(error_); }
    void close() override {}

private:
    Error error_;
    std::weak_ptr<PageClient> client_;
};

// A hidden page that visits origins one after the other, each with an empty document of ours,
// and runs a step in each; it ends at the first failure or after the last origin.
class LocalStorageVisit final : public PageClient, public std::enable_shared_from_this<LocalStorageVisit> {
public:
    using Step = std::function<void(const std::string& origin, ChromiumPage& page, std::function<void(Status)> next)>;
    LocalStorageVisit(std::vector<std::string> origins, Step step, std::function<void(Status)> done)
        : origins_(std::move(origins)), step_(std::move(step)), done_(std::move(done)) {}

    void begin(std::shared_ptr<Browser> browser, std::string context) {
        if (origins_.empty()) return done_(Status::success());
        self_ = shared_from_this();
        page_ = std::make_shared<ChromiumPage>(std::move(browser), std::move(context), weak_from_this(), nullptr);
        page_->start(PageOptions{});
        page_->serveEmptyDocuments([self = shared_from_this()](Status s) {
            if (!s) return self->finish(std::move(s));
            self->next();
        });
    }

    void pageDidFinishNavigation() override {
        std::shared_ptr<ChromiumPage> page;
        std::string origin;
        {
            std::lock_guard lock(mutex_);
            if (!page_ || index_ >= origins_.size()) return;
            page = page_;
            origin = origins_[index_];
        }
        step_(origin, *page, [self = shared_from_this()](Status s) {
            if (!s) return self->finish(std::move(s));
            {
                std::lock_guard lock(self->mutex_);
                ++self->index_;
            }
            self->next();
        });
    }
    void pageDidFailProvisionalNavigation(const Error& error) override { finish(error); }
    void pageProcessDidTerminate() override { finish(makeWebEngineError(WebEngineError::ProcessTerminated, "The storage page ended")); }
    void pageDidStartProvisionalNavigation() override {}
    void pageDidCommitNavigation(const std::string&, const std::string&) override {}
    void pageDidReceiveScriptMessage(RawScriptMessage) override {}

private:
    void next() {
        std::shared_ptr<ChromiumPage> page;
        std::string origin;
        {
            std::lock_guard lock(mutex_);
            if (!page_) return;
            if (index_ >= origins_.size()) page = nullptr;
            else {
                page = page_;
                origin = origins_[index_];
            }
        }
        if (!page) return finish(Status::success());
        page->navigate(origin + "/");
    }
    void finish(Status status) {
        std::shared_ptr<ChromiumPage> page;
        std::shared_ptr<LocalStorageVisit> self;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            finished_ = true;
            page = std::move(page_);
            self = std::move(self_);
        }
        if (page) page->close();
        done_(std::move(status));
    }

    std::mutex mutex_;
    std::vector<std::string> origins_;
    Step step_;
    std::function<void(Status)> done_;
    // Guarded by mutex_.
    std::size_t index_ = 0;
    bool finished_ = false;
    std::shared_ptr<ChromiumPage> page_;
    std::shared_ptr<LocalStorageVisit> self_;  // alive while the visit runs
};

Json localStorageID(const std::string& origin) { return {{"securityOrigin", origin}, {"isLocalStorage", true}}; }

// The three steps of moving an origin's data, each run in a hidden page of one origin. The data
// passes between the two origins as JSON: every value a database can hold is written in a
// tagged form that gives the same value back (numbers JSON has no form for, big integers, dates,
// patterns, binary data, blobs and files, maps, sets, wrapped primitives, errors, sparse arrays,
// and objects met twice in one value, cycles too).
constexpr const char* kReadOriginDataScript = R"JS((async (moveLocal, moveDatabases) => {
  const request = (r) => new Promise((ok, fail) => { r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
  const base64 = (bytes) => { let s = ''; for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000)); return btoa(s); };
  let seen;
  const encode = async (v) => {
    if (v === null || typeof v === 'boolean' || typeof v === 'string') return v;
    if (v === undefined) return {t: 'u'};
    if (typeof v === 'number') return Number.isFinite(v) && !Object.is(v, -0) ? v : {t: 'n', v: Object.is(v, -0) ? '-0' : String(v)};
    if (typeof v === 'bigint') return {t: 'g', v: String(v)};
    if (typeof v !== 'object') throw new Error('A value of type ' + typeof v + ' cannot be moved');
    if (seen.has(v)) return {t: 'ref', i: seen.get(v)};
    const i = seen.size;
    seen.set(v, i);
    const fill = async (o, from) => { for (const k of Object.keys(from)) o.v[k] = await encode(from[k]); return o; };
    if (v instanceof Date) return {t: 'd', i, v: await encode(v.getTime())};
    if (v instanceof RegExp) return {t: 'r', i, s: v.source, f: v.flags};
    if (v instanceof ArrayBuffer) return {t: 'ab', i, v: base64(new Uint8Array(v))};
    if (ArrayBuffer.isView(v)) return {t: 'av', i, c: v.constructor.name, v: base64(new Uint8Array(v.buffer, v.byteOffset, v.byteLength))};
    if (v instanceof File) return {t: 'f', i, n: v.name, m: v.lastModified, y: v.type, v: base64(new Uint8Array(await v.arrayBuffer()))};
    if (v instanceof Blob) return {t: 'b', i, y: v.type, v: base64(new Uint8Array(await v.arrayBuffer()))};
    if (v instanceof Boolean) return {t: 'B', i, v: v.valueOf()};
    if (v instanceof Number) return {t: 'N', i, v: await encode(v.valueOf())};
    if (v instanceof String) return {t: 'S', i, v: v.valueOf()};
    if (v instanceof Error) return {t: 'e', i, n: v.name, m: v.message};
    if (v instanceof Map) { const o = {t: 'm', i, v: []}; for (const [k, x] of v) o.v.push([await encode(k), await encode(x)]); return o; }
    if (v instanceof Set) { const o = {t: 's', i, v: []}; for (const x of v) o.v.push(await encode(x)); return o; }
    if (Array.isArray(v)) return fill({t: 'a', i, l: v.length, v: {}}, v);
    return fill({t: 'o', i, v: {}}, v);
  };
  const one = async (v) => { seen = new Map(); return encode(v); };
  const local = moveLocal ? Object.entries(localStorage) : [];
  const databases = [];
  for (const {name} of moveDatabases ? await indexedDB.databases() : []) {
    const db = await request(indexedDB.open(name));
    const database = {name, version: db.version, stores: []};
    for (const storeName of db.objectStoreNames) {
      const store = db.transaction(storeName, 'readonly').objectStore(storeName);
      const moved = {name: storeName, keyPath: store.keyPath, autoIncrement: store.autoIncrement, indexes: [], records: []};
      for (const indexName of store.indexNames) {
        const index = store.index(indexName);
        moved.indexes.push({name: indexName, keyPath: index.keyPath, unique: index.unique, multiEntry: index.multiEntry});
      }
      const [keys, values] = await Promise.all([request(store.getAllKeys()), request(store.getAll())]);
      for (let k = 0; k < keys.length; ++k) moved.records.push([await one(keys[k]), await one(values[k])]);
      database.stores.push(moved);
    }
    db.close();
    databases.push(database);
  }
  return JSON.stringify({local, databases});
}))JS";

// Given the JSON the read gave, as a string, and the kinds moved: the new origin keeps what it
// holds, and gains the old one's items under keys it has none under and the old one's databases
// of names it has none of. Only a database the script itself creates is written (one a page
// made meanwhile is the page's own and stays as it is), and one whose writing fails is deleted
// again, so a later move finds it missing and writes it whole.
// A mended fault: what the new origin held went, and the old origin's data took its place. A
// move tried again (one that failed leaves the data under the old origin while pages already run
// under the new one) then replaced all that those pages had written since, and an engine slow
// to move replaced what pages wrote while the move ran; what the new origin holds is the newer.
constexpr const char* kWriteOriginDataScript = R"JS((async (text, moveLocal, moveDatabases) => {
  const data = JSON.parse(text);
  const request = (r) => new Promise((ok, fail) => { r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); r.onblocked = () => fail(new Error('The database is in use')); });
  const bytes = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
  const views = {Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array, Float32Array, Float64Array, BigInt64Array, BigUint64Array, DataView};
  const errors = {EvalError, RangeError, ReferenceError, SyntaxError, TypeError, URIError};
  let made;
  const put = (o, k, x) => Object.defineProperty(o, k, {value: x, writable: true, enumerable: true, configurable: true});
  const decode = (e) => {
    if (e === null || typeof e !== 'object') return e;
    if (e.t === 'u') return undefined;
    if (e.t === 'n') return e.v === '-0' ? -0 : Number(e.v);
    if (e.t === 'g') return BigInt(e.v);
    if (e.t === 'ref') return made.get(e.i);
    let v;
    switch (e.t) {
    case 'd': v = new Date(decode(e.v)); break;
    case 'r': v = new RegExp(e.s, e.f); break;
    case 'ab': v = bytes(e.v).buffer; break;
    case 'av': { const View = views[e.c]; if (!View) throw new Error('Unknown view ' + e.c); v = new View(bytes(e.v).buffer); break; }
    case 'f': v = new File([bytes(e.v)], e.n, {type: e.y, lastModified: e.m}); break;
    case 'b': v = new Blob([bytes(e.v)], {type: e.y}); break;
    case 'B': v = new Boolean(e.v); break;
    case 'N': v = new Number(decode(e.v)); break;
    case 'S': v = new String(e.v); break;
    case 'e': v = new (errors[e.n] || Error)(e.m); break;
    case 'm': v = new Map(); made.set(e.i, v); for (const [k, x] of e.v) v.set(decode(k), decode(x)); return v;
    case 's': v = new Set(); made.set(e.i, v); for (const x of e.v) v.add(decode(x)); return v;
    case 'a': v = new Array(e.l); made.set(e.i, v); for (const k of Object.keys(e.v)) put(v, k, decode(e.v[k])); return v;
    case 'o': v = {}; made.set(e.i, v); for (const k of Object.keys(e.v)) put(v, k, decode(e.v[k])); return v;
    default: throw new Error('Unknown tag ' + e.t);
    }
    made.set(e.i, v);
    return v;
  };
  const one = (e) => { made = new Map(); return decode(e); };
  const moved = {local: [], databases: []};
  if (moveLocal)
    for (const [key, value] of data.local) if (localStorage.getItem(key) === null) { localStorage.setItem(key, value); moved.local.push(key); }
  if (moveDatabases) {
    const held = new Set((await indexedDB.databases()).map((d) => d.name));
    for (const database of data.databases) {
      if (held.has(database.name)) continue;
      let db, created = false;
      try {
        const opening = indexedDB.open(database.name, database.version);
        opening.onupgradeneeded = (event) => {
          if (event.oldVersion !== 0) return opening.transaction.abort();
          created = true;
          for (const s of database.stores) {
            const store = opening.result.createObjectStore(s.name, {keyPath: s.keyPath, autoIncrement: s.autoIncrement});
            for (const x of s.indexes) store.createIndex(x.name, x.keyPath, {unique: x.unique, multiEntry: x.multiEntry});
          }
        };
        db = await request(opening).catch((error) => { if (created) throw error; });
        if (!created) { if (db) db.close(); continue; }
        if (database.stores.length) {
          const transaction = db.transaction(database.stores.map((s) => s.name), 'readwrite');
          const finished = new Promise((ok, fail) => { transaction.oncomplete = ok; transaction.onerror = () => fail(transaction.error); transaction.onabort = () => fail(transaction.error); });
          for (const s of database.stores) {
            const store = transaction.objectStore(s.name);
            for (const [key, value] of s.records) {
              if (s.keyPath === null) store.put(one(value), one(key));
              else store.put(one(value));
            }
          }
          await finished;
        }
        db.close();
        moved.databases.push(database.name);
      } catch (error) {
        if (db) db.close();
        if (created) await request(indexedDB.deleteDatabase(database.name)).catch(() => {});
        throw error;
      }
    }
  }
  return moved;
}))JS";

// Given the keys and the names of the databases the write moved: the old origin keeps nothing
// of what moved, and keeps what did not (an item whose key or database name the new origin
// already held), for a later decision.
// A mended fault: all the old origin's local storage and every database it held went, those the
// new origin kept its own of included. After a move that failed, the pages' first-run values
// under the new origin then stood in for the extension's long-lived ones at the next move, and
// these were deleted unmoved; now nothing is lost.
constexpr const char* kClearOriginDataScript = R"JS((async (moved) => {
  for (const key of moved.local) localStorage.removeItem(key);
  for (const name of moved.databases)
    await new Promise((ok, fail) => { const r = indexedDB.deleteDatabase(name); r.onsuccess = ok; r.onerror = () => fail(r.error); r.onblocked = () => fail(new Error('The database is in use')); });
  return true;
}))JS";

// Runs an expression that answers a promise in the page's own world and answers its value.
void evaluateInStoragePage(ChromiumPage& page, const std::string& expression, std::function<void(Result<Json>)> completion) {
    Json params = {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}};
    page.rawCommand("Runtime.evaluate", params.dump(), [completion = std::move(completion)](Result<std::string> r) {
        if (!r) return completion(r.error());
        Json answer = Json::parse(*r, nullptr, false);
        if (answer.is_discarded() || !answer.is_object())
            return completion(makeWebEngineError(WebEngineError::Unknown, "The engine's storage answer is not understood"));
        if (answer.contains("exceptionDetails")) {
            const auto& details = answer["exceptionDetails"];
            std::string text = details.contains("exception") ? details["exception"].value("description", "") : "";
            if (text.empty()) text = details.value("text", "The storage script failed");
            return completion(makeWebEngineError(WebEngineError::JavaScriptException, text));
        }
        completion(answer["result"].value("value", Json()));
    });
}

// The page global that holds moved data, as text, while it crosses between the engine and a
// storage page.
constexpr std::string_view kMovedDataGlobal = "globalThis.__lumoraMovedOriginData";
// The longest piece of that text one command carries either way, so a large database crosses
// in many bounded messages rather than one the protocol may refuse.
constexpr std::size_t kMovedDataPieceLength = std::size_t(1) << 20;

// Reads the text the page holds in kMovedDataGlobal, piece by piece, and answers it whole. A
// piece never ends inside a surrogate pair, so each one crosses as well-formed text.
void readMovedDataInPieces(std::shared_ptr<ChromiumPage> page, std::shared_ptr<std::string> text, std::size_t from,
                           std::function<void(Result<std::string>)> completion) {
    const auto expression = "(() => { const t = " + std::string(kMovedDataGlobal) + "; const from = " + std::to_string(from) +
                            "; let end = Math.min(from + " + std::to_string(kMovedDataPieceLength) +
                            ", t.length); if (end < t.length && end > from + 1 && (t.charCodeAt(end - 1) & 0xFC00) === 0xD800) --end;"
                            " return [t.slice(from, end), end, t.length]; })()";
    auto& target = *page;
    evaluateInStoragePage(target, expression, [page = std::move(page), text, completion = std::move(completion)](Result<Json> r) mutable {
        if (!r) return completion(r.error());
        if (!r->is_array() || r->size() != 3 || !(*r)[0].is_string() || !(*r)[1].is_number_unsigned() || !(*r)[2].is_number_unsigned())
            return completion(makeWebEngineError(WebEngineError::Unknown, "The engine's storage answer is not understood"));
        *text += (*r)[0].get<std::string>();
        const auto end = (*r)[1].get<std::size_t>();
        if (end >= (*r)[2].get<std::size_t>()) return completion(std::move(*text));
        readMovedDataInPieces(std::move(page), text, end, std::move(completion));
    });
}

// Puts `text` into kMovedDataGlobal of the page, piece by piece from byte `from` on; a piece
// never ends inside a character.
void writeMovedDataInPieces(std::shared_ptr<ChromiumPage> page, std::shared_ptr<const std::string> text, std::size_t from,
                            std::function<void(Status)> completion) {
    auto end = std::min(from + kMovedDataPieceLength, text->size());
    while (end < text->size() && end > from && (static_cast<unsigned char>((*text)[end]) & 0xC0) == 0x80) --end;
    const auto expression = std::string(kMovedDataGlobal) + (from == 0 ? " = " : " += ") + Json(text->substr(from, end - from)).dump() + ", true";
    auto& target = *page;
    evaluateInStoragePage(target, expression, [page = std::move(page), text, end, completion = std::move(completion)](Result<Json> r) mutable {
        if (!r) return completion(r.error());
        if (end >= text->size()) return completion(Status::success());
        writeMovedDataInPieces(std::move(page), text, end, std::move(completion));
    });
}

class ChromiumEngine : public EngineBackend,
                       public LocalStorageBackend,
                       public OriginDataBackend,
                       public std::enable_shared_from_this<ChromiumEngine> {
public:
    ChromiumEngine(std::filesystem::path directory, bool removeDirectoryWhenDone, std::filesystem::path networkCacheDirectory = {})
        : directory_(std::move(directory)),
          removeDirectoryWhenDone_(removeDirectoryWhenDone),
          networkCacheDirectory_(std::move(networkCacheDirectory)) {}
    ~ChromiumEngine() override {
        std::lock_guard lock(mutex_);
        if (browser_ && !contextID_.empty() && browser_->alive())
            browser_->connection().send("Target.disposeBrowserContext", {{"browserContextId", contextID_}}, "", nullptr);
        if (systemFontsBrowser_ && !systemFontsContextID_.empty() && systemFontsBrowser_->alive())
            systemFontsBrowser_->connection().send("Target.disposeBrowserContext", {{"browserContextId", systemFontsContextID_}}, "", nullptr);
    }

    std::shared_ptr<PageBackend> createPage(const PageOptions& options, std::weak_ptr<PageClient> client) override {
        std::shared_ptr<Browser> browser;
        std::string context;
        auto error = options.allowsUserInstalledFonts ? acquire(browser, context) : acquireSystemFonts(browser, context);
        if (error) return std::make_shared<UnavailablePage>(*error, std::move(client));
        std::weak_ptr<ChromiumEngine> weak = weak_from_this();
        auto page = std::make_shared<ChromiumPage>(browser, context, std::move(client), [weak](const std::string& origin) {
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                self->origins_.insert(origin);
            }
        });
        page->start(options);
        return page;
    }

    std::string userAgent() override {
        {
            std::unique_lock<std::mutex> lock;
            if (const std::string& agent = engineUserAgent(lock); !agent.empty()) return agent;
        }
        std::shared_ptr<Browser> browser;
        std::string context;
        if (acquire(browser, context)) return {};
        std::unique_lock<std::mutex> lock;
        return engineUserAgent(lock);
    }

    void getAllCookies(std::function<void(Result<std::vector<HTTPCookie>>)> completion) override {
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        browser->connection().send("Storage.getCookies", contextParams(context), "", [completion = std::move(completion)](Result<Json> r) {
            if (!r) return completion(r.error());
            std::vector<HTTPCookie> cookies;
            for (const auto& c : (*r)["cookies"]) {
                HTTPCookie cookie;
                cookie.name = c.value("name", "");
                cookie.value = c.value("value", "");
                cookie.domain = c.value("domain", "");
                cookie.path = c.value("path", "/");
                cookie.secure = c.value("secure", false);
                cookie.httpOnly = c.value("httpOnly", false);
                cookie.sameSite = c.value("sameSite", "");
                if (!c.value("session", true)) cookie.expiresDate = Date::fromUnixSeconds(c.value("expires", 0.0));
                cookies.push_back(std::move(cookie));
            }
            completion(std::move(cookies));
        });
    }

    void setCookie(HTTPCookie cookie, std::function<void(Status)> completion) override { store(std::move(cookie), false, std::move(completion)); }
    void deleteCookie(HTTPCookie cookie, std::function<void(Status)> completion) override { store(std::move(cookie), true, std::move(completion)); }

    void removeAllData(std::function<void(Status)> completion) override {
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        std::set<std::string> origins;
        std::shared_ptr<Browser> systemFonts;
        std::string systemFontsContext;
        {
            std::lock_guard lock(mutex_);
            origins.swap(origins_);
            if (systemFontsBrowser_ && systemFontsBrowser_->alive()) {
                systemFonts = systemFontsBrowser_;
                systemFontsContext = systemFontsContextID_;
            }
        }
        for (const auto& origin : origins)
            browser->connection().send("Storage.clearDataForOrigin", {{"origin", origin}, {"storageTypes", "all"}}, "", nullptr);
        // The answer comes once the cookies are gone from every browser the store's pages use,
        // with the first failure if any.
        struct Clearing {
            std::mutex mutex;
            int left = 1;
            std::optional<Error> failure;
            std::function<void(Status)> completion;
        };
        auto clearing = std::make_shared<Clearing>();
        clearing->completion = std::move(completion);
        const auto cleared = [clearing](Result<Json> r) {
            std::function<void(Status)> done;
            Status status = Status::success();
            {
                std::lock_guard lock(clearing->mutex);
                if (!r && !clearing->failure) clearing->failure = r.error();
                if (--clearing->left > 0) return;
                done = std::move(clearing->completion);
                if (clearing->failure) status = Status(*clearing->failure);
            }
            done(status);
        };
        // The store's pages that refused the person's fonts keep their data in the other browser.
        if (systemFonts) {
            clearing->left = 2;
            for (const auto& origin : origins)
                systemFonts->connection().send("Storage.clearDataForOrigin", {{"origin", origin}, {"storageTypes", "all"}}, "", nullptr);
            systemFonts->connection().send("Storage.clearCookies", contextParams(systemFontsContext), "", cleared);
        }
        browser->connection().send("Storage.clearCookies", contextParams(context), "", cleared);
    }

    void fetchLocalStorage(std::function<void(Result<LocalStorageContents>)> completion) override {
        std::vector<std::string> origins;
        {
            std::lock_guard lock(mutex_);
            for (const auto& origin : origins_)
                if (origin.starts_with("http://") || origin.starts_with("https://")) origins.push_back(origin);
        }
        readLocalStorage(std::move(origins), std::move(completion));
    }

    // A named origin is read from a hidden page opened at it, as a remembered one is.
    void fetchLocalStorageOfOrigin(const std::string& origin, std::function<void(Result<LocalStorageContents>)> completion) override {
        readLocalStorage({origin}, std::move(completion));
    }

    void readLocalStorage(std::vector<std::string> origins, std::function<void(Result<LocalStorageContents>)> completion) {
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        auto contents = std::make_shared<LocalStorageContents>();
        auto mutex = std::make_shared<std::mutex>();
        auto visit = std::make_shared<LocalStorageVisit>(
            std::move(origins),
            [contents, mutex](const std::string& origin, ChromiumPage& page, std::function<void(Status)> next) {
                page.rawCommand("DOMStorage.getDOMStorageItems", Json{{"storageId", localStorageID(origin)}}.dump(),
                                [contents, mutex, origin, next = std::move(next)](Result<std::string> r) {
                                    if (!r) return next(r.error());
                                    Json answer = Json::parse(*r, nullptr, false);
                                    if (answer.is_discarded() || !answer["entries"].is_array())
                                        return next(makeWebEngineError(WebEngineError::Unknown, "The engine's storage answer is not understood"));
                                    std::map<std::string, std::string> items;
                                    for (const auto& entry : answer["entries"])
                                        if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string())
                                            items[entry[0].get<std::string>()] = entry[1].get<std::string>();
                                    if (!items.empty()) {
                                        std::lock_guard lock(*mutex);
                                        (*contents)[origin] = std::move(items);
                                    }
                                    next(Status::success());
                                });
            },
            [contents, mutex, completion = std::move(completion)](Status s) {
                if (!s) return completion(s.error());
                std::lock_guard lock(*mutex);
                completion(std::move(*contents));
            });
        visit->begin(browser, context);
    }

    void restoreLocalStorage(LocalStorageContents contents, std::function<void(Status)> completion) override {
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        std::vector<std::string> origins;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [origin, items] : contents) {
                origins.push_back(origin);
                origins_.insert(origin);  // read back with the rest from now on
            }
        }
        auto shared = std::make_shared<const LocalStorageContents>(std::move(contents));
        auto visit = std::make_shared<LocalStorageVisit>(
            std::move(origins),
            [shared](const std::string& origin, ChromiumPage& page, std::function<void(Status)> next) {
                const auto& items = shared->at(origin);
                if (items.empty()) return next(Status::success());
                // One command per item; the last answer (they come in order) moves on.
                auto failed = std::make_shared<std::optional<Error>>();
                std::size_t left = items.size();
                for (const auto& [key, value] : items) {
                    const bool last = --left == 0;
                    Json params = {{"storageId", localStorageID(origin)}, {"key", key}, {"value", value}};
                    page.rawCommand("DOMStorage.setDOMStorageItem", params.dump(), [failed, last, next](Result<std::string> r) {
                        if (!r && !*failed) *failed = r.error();
                        if (last) next(*failed ? Status(**failed) : Status::success());
                    });
                }
            },
            std::move(completion));
        visit->begin(browser, context);
    }

    // The protocol reads an origin's databases (IndexedDB.requestData) but writes none, so the
    // move runs in pages of the two origins: the old origin's data is read, written under the
    // new origin, and only then cleared from the old one (the old origin, the new, the old).
    // The data crosses in bounded pieces both ways.
    void renameOrigin(const std::string& oldOrigin, const std::string& newOrigin, std::set<WebsiteDataType> dataTypes,
                      std::function<void(Status)> completion) override {
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        {
            std::lock_guard lock(mutex_);
            origins_.insert(newOrigin);
        }
        const auto flags = [](bool local, bool databases) { return std::string(local ? "true" : "false") + ", " + (databases ? "true" : "false"); };
        struct Move {
            std::mutex mutex;
            int step = 0;  // mutex
            // mutex: what the old origin held, as the read gave it
            std::shared_ptr<const std::string> read;
            // mutex: the kinds the old origin held anything of
            bool local = false;
            bool databases = false;
            // mutex: the keys and database names the write moved
            Json moved;
        };
        auto move = std::make_shared<Move>();
        const auto readExpression = "(async () => { " + std::string(kMovedDataGlobal) + " = await " + kReadOriginDataScript + "(" +
                                    flags(dataTypes.count(WebsiteDataType::LocalStorage) > 0, dataTypes.count(WebsiteDataType::IndexedDBDatabases) > 0) +
                                    "); return true; })()";
        auto visit = std::make_shared<LocalStorageVisit>(
            std::vector<std::string>{oldOrigin, newOrigin, oldOrigin},
            [move, flags, readExpression](const std::string&, ChromiumPage& target, std::function<void(Status)> next) {
                auto page = target.shared_from_this();
                int step;
                std::shared_ptr<const std::string> read;
                bool local, databases;
                Json moved;
                {
                    std::lock_guard lock(move->mutex);
                    step = move->step++;
                    read = move->read;
                    local = move->local;
                    databases = move->databases;
                    moved = move->moved;
                }
                if (step == 0) {
                    return evaluateInStoragePage(*page, readExpression, [move, page, next = std::move(next)](Result<Json> r) mutable {
                        if (!r) return next(r.error());
                        readMovedDataInPieces(page, std::make_shared<std::string>(), 0, [move, next = std::move(next)](Result<std::string> text) {
                            if (!text) return next(text.error());
                            Json data = Json::parse(*text, nullptr, false);
                            if (!data.is_object() || !data["local"].is_array() || !data["databases"].is_array())
                                return next(makeWebEngineError(WebEngineError::Unknown, "The engine's storage answer is not understood"));
                            std::lock_guard lock(move->mutex);
                            move->read = std::make_shared<const std::string>(std::move(*text));
                            // A mended fault: a kind the old origin holds nothing of moves nothing,
                            // and the new origin keeps what it holds of it. The new origin's data
                            // was replaced even when there was nothing to move, and what its
                            // pages had written was lost.
                            move->local = !data["local"].empty();
                            move->databases = !data["databases"].empty();
                            next(Status::success());
                        });
                    });
                }
                if (!local && !databases) return next(Status::success());
                if (step == 1) {
                    return writeMovedDataInPieces(page, read, 0, [move, page, local, databases, flags, next = std::move(next)](Status written) mutable {
                        if (!written) return next(std::move(written));
                        const auto expression = std::string(kWriteOriginDataScript) + "(" + std::string(kMovedDataGlobal) + ", " + flags(local, databases) + ")";
                        evaluateInStoragePage(*page, expression, [move, next = std::move(next)](Result<Json> r) {
                            if (!r) return next(r.error());
                            if (!r->is_object() || !(*r)["local"].is_array() || !(*r)["databases"].is_array())
                                return next(makeWebEngineError(WebEngineError::Unknown, "The engine's storage answer is not understood"));
                            std::lock_guard lock(move->mutex);
                            move->moved = std::move(*r);
                            next(Status::success());
                        });
                    });
                }
                const auto expression = std::string(kClearOriginDataScript) + "(" + moved.dump() + ")";
                evaluateInStoragePage(*page, expression, [next = std::move(next)](Result<Json> r) {
                    if (!r) return next(r.error());
                    next(Status::success());
                });
            },
            std::move(completion));
        visit->begin(browser, context);
    }

private:
    static Json contextParams(const std::string& context) {
        Json params = Json::object();
        if (!context.empty()) params["browserContextId"] = context;
        return params;
    }

    void store(HTTPCookie cookie, bool remove, std::function<void(Status)> completion) {
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        Json c = {{"name", cookie.name}, {"value", cookie.value}, {"domain", cookie.domain}, {"path", cookie.path},
                  {"secure", cookie.secure}, {"httpOnly", cookie.httpOnly}};
        if (!cookie.sameSite.empty()) c["sameSite"] = cookie.sameSite;
        // An expiry in the past is how a cookie is removed.
        if (remove) c["expires"] = 1;
        else if (cookie.expiresDate) c["expires"] = cookie.expiresDate->unixSeconds();
        Json params = contextParams(context);
        params["cookies"] = Json::array({c});
        browser->connection().send("Storage.setCookies", params, "", [completion = std::move(completion)](Result<Json> r) {
            if (!r) return completion(r.error());
            completion(Status::success());
        });
    }

    void loadUnpackedExtension(const std::string& directory, std::function<void(Result<std::string>)> completion) override {
        if (directory_.empty())
            return completion(makeWebEngineError(WebEngineError::InvalidArgument, "Extensions load only into a persistent store"));
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        browser->connection().send("Extensions.loadUnpacked", {{"path", directory}}, "",
                                   [completion = std::move(completion)](Result<Json> r) {
                                       if (!r) return completion(r.error());
                                       if (!(*r)["id"].is_string())
                                           return completion(makeWebEngineError(WebEngineError::Unknown, "The engine named no extension"));
                                       completion((*r)["id"].get<std::string>());
                                   });
    }

    void extensionRuntimeErrors(const std::string& identifier, std::function<void(Result<std::vector<Error>>)> completion) override {
        if (directory_.empty())
            return completion(makeWebEngineError(WebEngineError::InvalidArgument, "Extensions load only into a persistent store"));
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        collectExtensionErrors(browser, context, identifier, std::move(completion));
    }

    void performExtensionAction(const std::string& identifier, std::function<void(Result<bool>)> completion) override {
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        dispatchExtensionActionClick(browser, identifier, std::move(completion));
    }

    void uninstallExtension(const std::string& identifier, std::function<void(Status)> completion) override {
        std::shared_ptr<Browser> browser;
        std::string context;
        if (auto error = acquire(browser, context)) return completion(*error);
        browser->connection().send("Extensions.uninstall", {{"id", identifier}}, "", [completion = std::move(completion)](Result<Json> r) {
            if (!r) return completion(r.error());
            completion(Status::success());
        });
    }

    void shutDown() override {
        std::shared_ptr<Browser> browser;
        std::string context;
        {
            std::lock_guard lock(mutex_);
            shutDown_ = true;
            browser = std::move(browser_);
            context = std::exchange(contextID_, {});
            const auto systemFonts = std::move(systemFontsBrowser_);
            const auto systemFontsContext = std::exchange(systemFontsContextID_, {});
            if (systemFonts && !systemFontsContext.empty() && systemFonts->alive())
                systemFonts->connection().send("Target.disposeBrowserContext", {{"browserContextId", systemFontsContext}}, "", nullptr);
        }
        if (!browser) return;
        // The shared browser serves other stores too: only this store's context goes.
        if (directory_.empty()) {
            if (!context.empty() && browser->alive())
                browser->connection().send("Target.disposeBrowserContext", {{"browserContextId", context}}, "", nullptr);
            return;
        }
        browser->end();
    }

    // The live browser of this store (started or restarted as needed) and its context.
    std::optional<Error> acquire(std::shared_ptr<Browser>& browser, std::string& context) {
        std::lock_guard lock(mutex_);
        if (shutDown_) return makeWebEngineError(WebEngineError::EngineUnavailable, "The web engine has been shut down");
        if (!browser_ || !browser_->alive()) {
            browser_.reset();
            contextID_.clear();
            std::optional<Error> error;
            if (directory_.empty()) {
                error = openContextInSharedBrowser(false, browser_, contextID_);
            } else {
                auto launched = Browser::launch(directory_, false, removeDirectoryWhenDone_, {}, networkCacheDirectory_);
                if (launched) browser_ = *launched;
                else error = launched.error();
            }
            if (!browser_) {
                engineLog().error("The web engine could not start: {}", {log::Pub(error->localizedDescription())});
                return error;
            }
        }
        browser = browser_;
        context = contextID_;
        return std::nullopt;
    }

    // The shared browser of the system's fonts (started or restarted as needed) and this store's
    // context there. That browser is another process than the store's own, so its pages keep
    // their cookies and storage apart from the store's other pages, for the context's life.
    std::optional<Error> acquireSystemFonts(std::shared_ptr<Browser>& browser, std::string& context) {
        std::lock_guard lock(mutex_);
        if (shutDown_) return makeWebEngineError(WebEngineError::EngineUnavailable, "The web engine has been shut down");
        if (!systemFontsBrowser_ || !systemFontsBrowser_->alive()) {
            systemFontsBrowser_.reset();
            systemFontsContextID_.clear();
            auto error = openContextInSharedBrowser(true, systemFontsBrowser_, systemFontsContextID_);
            if (!systemFontsBrowser_) {
                engineLog().error("The web engine could not start: {}", {log::Pub(error->localizedDescription())});
                return error;
            }
        }
        browser = systemFontsBrowser_;
        context = systemFontsContextID_;
        return std::nullopt;
    }

    // A browser context of this store in one of the process's shared browsers (started as
    // needed), into `browser` and `contextID`; both left empty when it cannot be had.
    static std::optional<Error> openContextInSharedBrowser(bool systemFontsOnly, std::shared_ptr<Browser>& browser, std::string& contextID) {
        std::optional<Error> error;
        auto shared = sharedEphemeralBrowser(error, systemFontsOnly);
        if (!shared) return error;
        auto created = shared->connection().sendSync("Target.createBrowserContext", {{"disposeOnDetach", false}}, "");
        if (!created || !(*created)["browserContextId"].is_string())
            return created ? makeWebEngineError(WebEngineError::Unknown, "No browser context") : created.error();
        browser = std::move(shared);
        contextID = (*created)["browserContextId"].get<std::string>();
        return std::nullopt;
    }

    std::filesystem::path directory_;  // empty: non-persistent
    bool removeDirectoryWhenDone_ = false;
    std::filesystem::path networkCacheDirectory_;  // empty: in the profile
    std::mutex mutex_;
    // Guarded by mutex_.
    std::shared_ptr<Browser> browser_;
    std::string contextID_;
    // Guarded by mutex_: where the store's pages that refuse the person's fonts run.
    std::shared_ptr<Browser> systemFontsBrowser_;
    std::string systemFontsContextID_;
    std::set<std::string> origins_;
    bool shutDown_ = false;
};

}  // namespace
}  // namespace detail

std::shared_ptr<EngineBackend> makeChromiumEngine(const WebsiteDataStore& store) {
    return std::make_shared<detail::ChromiumEngine>(store.directory(), store.removesDirectoryWhenDone(),
                                                    store.isPersistent() ? store.networkCacheDirectory() : std::filesystem::path());
}

}  // namespace outside::webengine
