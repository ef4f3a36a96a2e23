// AutoFill's form collection and classification over a page of 500 controls (50 sign-in and
// sign-up forms of 10 controls each), as a page load asks for it and as a test request does,
// timed inside the page, beside three floors in the same page
// of the same browser in the same run: the reads one page-load pass makes, recorded once and
// replayed in the same order on the same nodes with no classification in between; a
// querySelectorAll walk of the same controls reading what classification must read of each (its
// label texts, aria-label and aria-labelledby texts and placeholder, its box, its computed
// display and visibility); and a bare walk reading one property each. Skips when no Chromium
// executable exists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"

using namespace outside;
using namespace outside::webengine;
using namespace std::chrono_literals;

namespace {

std::string autoFillBenchScript(const std::string& name) {
    std::ifstream in(std::string(LUMORA_SOURCE_DIR) + "/Panemoor/InPageScripting/AutoFillScripts/" + name + ".js");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string autoFillBenchPage() {
    std::string body = "<!DOCTYPE html><html><head><title>Many forms</title></head><body>";
    for (int form = 0; form < 50; ++form) {
        const bool signUp = form % 2;
        body += "<form action=/f" + std::to_string(form) + " method=post><h2>" + (signUp ? "Create account" : "Sign in") + "</h2>";
        body += "<label>Email <input name=email" + std::to_string(form) + " type=email></label>";
        body += "<label>First name <input name=first></label><label>Last name <input name=last></label>";
        body += "<label>Phone <input name=phone type=tel></label><label>Postal code <input name=zip></label>";
        body += "<label>Country <select name=country><option>Norway<option>Chile</select></label>";
        body += "<label>Password <input name=pw type=password></label>";
        body += signUp ? "<label>Confirm password <input name=pw2 type=password></label>" : "<label>Code <input name=otp maxlength=6></label>";
        body += "<label><input type=checkbox name=remember> Remember me</label><button>Go</button></form>";
    }
    return body + "</body></html>";
}

struct AutoFillBenchFixture {
    dispatch::TestScheduler scheduler;
    testing::LoopbackHTTPServer server;
    WebsiteDataStorePtr store = WebsiteDataStore::nonPersistentDataStore();
    ContentWorldPtr world = ContentWorld::worldWithConfiguration({.name = "Panemoor"});
    // Where the page-load pass's reads are recorded: the recording wraps this world's own
    // prototypes, so the timing world's objects and optimised code stay as they were.
    ContentWorldPtr recordingWorld = ContentWorld::worldWithConfiguration({.name = "PanemoorReadRecording"});
    WebViewPtr view;

    template <typename T>
    T await(const std::function<void(std::function<void(T)>)>& start) {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        scheduler.runUntilRealtime([&] { return result.has_value(); }, 60s);
        return std::move(*result);
    }

    Result<Value> evaluate(const std::string& source) { return evaluateIn(world, source); }

    Result<Value> evaluateIn(const ContentWorldPtr& in, const std::string& source) {
        return await<Result<Value>>([&](auto done) { view->evaluateJavaScript(source, std::nullopt, in, done); });
    }

    void loadScripts(const ContentWorldPtr& in) {
        std::string scripts = "var AutoFillControllerConfig = {isDebugConsoleLoggingEnabled: false, isHalvo: true, isEngineeringBuild: false, "
                              "collectAllFields: false}; 0;\n";
        if (auto r = evaluateIn(in, scripts); !r) std::fprintf(stderr, "config: %s\n", r.error().localizedDescription().c_str());
        for (const char* name : {"AutoFillBootstrapper", "FormMetadataContactsAutoFillMappings", "PasswordRulesParserJS",
                                 "PatternRegexpToPasswordRulesConverter", "FormMetadataClassification", "FormMetadata",
                                 "FormMetadataJSController", "FormMetadataUtilities", "AutomaticVorerodid"}) {
            auto r = evaluateIn(in, autoFillBenchScript(name));
            if (!r) std::fprintf(stderr, "%s: %s\n", name, r.error().localizedDescription().c_str());
        }
    }

    AutoFillBenchFixture() {
        testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html"}};
        page.body = autoFillBenchPage();
        server.setResponse("/", page);
        WebViewConfiguration configuration;
        configuration.websiteDataStore = store;
        view = WebView::make({0, 0, 1000, 800}, configuration);
        auto loaded = await<Status>([&](auto done) { view->load(server.url("/"), done); });
        if (!loaded) std::fprintf(stderr, "the bench page did not load: %s\n", loaded.error().localizedDescription().c_str());
        loadScripts(world);
    }
};

AutoFillBenchFixture* autoFillBenchFixture() {
    static std::unique_ptr<AutoFillBenchFixture> f = chromiumExecutable() ? std::make_unique<AutoFillBenchFixture>() : nullptr;
    return f.get();
}

// Records, in the recording world, the engine calls one page-load pass makes: every method,
// getter and setter of the DOM's prototypes (nodes, their lists, computed styles, rectangles,
// tree walkers) and the window's accessors and `getComputedStyle`, each wrapped for one pass,
// and the reads by index of the node lists and collections the pass is handed (through a proxy
// of each for that pass). Each call is kept as its operation, its target and arguments (a node
// by its index in the page's nodes in tree order, any other object by the slot of the call that
// made it) and the slot its answer goes to. Answers the recording as JSON, the counts of each
// operation, and whether it is faithful: the pass's records with the wrappers equal to those
// without, every wrapper taken out again, no call thrown and every object found.
const char* const kRecordPageLoadReads = R"js((() => {
  const pass = () => formMetadataJSController.formsMetadata(0, null);
  pass(); pass();
  const before = JSON.stringify(pass());
  const nodes = [];
  const all = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
  for (let n = all.currentNode; n; n = all.nextNode()) nodes.push(n);
  const refs = new Map(nodes.map((n, i) => [n, i]));
  refs.set(globalThis, nodes.length);
  let slotCount = nodes.length + 1;
  const plain = {}, strays = [];
  const ops = [], opIndex = new Map(), counts = new Map();
  const out = { op: [], target: [], store: [], a0: [], a1: [], a2: [], set: 0 };
  let recording = false, depth = 0, thrown = 0;
  // The lists' reads by index and the computed styles' property reads are the engine's own
  // lookups, on no prototype: the pass is handed a proxy of each list and style that records them.
  const proxyTargets = new WeakMap(), proxies = new WeakMap();
  const styleMembers = new Set([CSSStyleDeclaration.prototype, Object.prototype].flatMap((p) => Object.getOwnPropertyNames(p)));
  const listLike = (v) => v instanceof NodeList || v instanceof HTMLCollection || v instanceof NamedNodeMap || v instanceof DOMTokenList;
  const isObject = (v) => (typeof v === "object" && v !== null) || typeof v === "function";
  const unwrap = (v) => (isObject(v) && proxyTargets.has(v) ? proxyTargets.get(v) : v);
  // The slot of an object used as a target or an argument: a plain options object travels as
  // its JSON; any other object no recorded call made is a stray the replay could not find.
  const use = (o) => {
    let ref = refs.get(o);
    if (ref !== undefined) return ref;
    ref = slotCount++;
    refs.set(o, ref);
    if (Object.getPrototypeOf(o) === Object.prototype) plain[ref] = JSON.stringify(o);
    else strays.push(Object.prototype.toString.call(o));
    return ref;
  };
  const record = (kind, label, name, self, args, answer) => {
    const sig = args.map((a) => (a === undefined ? "u" : isObject(a) ? "o" : "p")).join("");
    if (sig.length > 3) { strays.push(label + " with " + sig.length + " arguments"); return; }
    const key = kind + " " + label + "(" + sig + ")";
    let op = opIndex.get(key);
    if (op === undefined) { op = ops.length; ops.push({ kind, name, sig }); opIndex.set(key, op); }
    counts.set(label, (counts.get(label) || 0) + 1);
    out.op.push(op);
    out.target.push(kind === "global" ? nodes.length : use(self));
    [out.a0, out.a1, out.a2].forEach((a, i) => a.push(sig[i] === "o" ? use(args[i]) : sig[i] === "p" ? args[i] : null));
    let store = -1;
    if (isObject(answer) && !(refs.has(answer) && refs.get(answer) < nodes.length)) {
      store = refs.get(answer);
      if (store === undefined) { store = slotCount++; refs.set(answer, store); }
    }
    out.store.push(store);
    if (answer) ++out.set;
  };
  const call = (kind, label, name, fn, self, args) => {
    self = unwrap(self);
    args = args.map(unwrap);
    if (!recording || depth) return Reflect.apply(fn, self, args);
    let answer;
    ++depth;
    try { answer = Reflect.apply(fn, self, args); } catch (e) { ++thrown; throw e; } finally { --depth; }
    record(kind, label, name, self, args, answer);
    const style = answer instanceof CSSStyleDeclaration;
    if (!style && !listLike(answer)) return answer;
    let proxy = proxies.get(answer);
    if (!proxy) {
      proxy = new Proxy(answer, { get(object, key) {
        if (typeof key !== "string" || (style ? styleMembers.has(key) : !/^\d+$/.test(key))) return Reflect.get(object, key, object);
        const value = object[key];
        if (recording && !depth) {
          if (style) record("get", "style." + key, key, object, [], value);
          else record("index", "list[index]", "", object, [Number(key)], value);
        }
        return value;
      } });
      proxies.set(answer, proxy);
      proxyTargets.set(proxy, answer);
    }
    return proxy;
  };
  // Wraps every configurable method and accessor of the DOM's prototypes, leaving the array
  // methods some lists share (whose reads by index go through the proxy).
  const arrayMethods = new Set(Object.getOwnPropertyNames(Array.prototype).map((k) => Array.prototype[k]));
  const extra = [Node, EventTarget, CSSStyleDeclaration, DOMRectReadOnly, DOMRect, TreeWalker, NodeIterator, NodeList,
    HTMLCollection, NamedNodeMap, DOMTokenList, AbstractRange, Range, ValidityState];
  const interfaces = new Map(extra.map((I) => [I.prototype, I]));  // by prototype: Image and Option share theirs
  for (const key of Object.getOwnPropertyNames(globalThis)) {
    const d = Object.getOwnPropertyDescriptor(globalThis, key);
    if (d && typeof d.value === "function" && d.value.prototype instanceof Node && !interfaces.has(d.value.prototype)) interfaces.set(d.value.prototype, d.value);
  }
  const saved = [];
  const wrap = (owner, key, label, kind) => {
    const d = Object.getOwnPropertyDescriptor(owner, key);
    if (!d || !d.configurable) return;
    const w = { ...d };
    if (d.get) w.get = function () { return call("get", label, key, d.get, this, []); };
    if (d.set) w.set = function (v) { call("set", label + "=", key, d.set, this, [v]); };
    if (typeof d.value === "function") {
      if (arrayMethods.has(d.value)) return;
      const method = d.value;
      w.value = kind === "global" ? function (...args) { return call("global", label + "()", key, method, undefined, args); }
                                  : function (...args) { return call("call", label + "()", key, method, this, args); };
    } else if (!d.get && !d.set) return;
    saved.push([owner, key, d]);
    Object.defineProperty(owner, key, w);
  };
  for (const [prototype, I] of interfaces) {
    const prefix = I === CSSStyleDeclaration ? "style." : I === DOMRectReadOnly || I === DOMRect ? "rect." : "";
    for (const key of Object.getOwnPropertyNames(prototype)) if (key !== "constructor") wrap(prototype, key, prefix + key, "member");
  }
  for (const key of Object.getOwnPropertyNames(globalThis)) {
    const d = Object.getOwnPropertyDescriptor(globalThis, key);
    if (d && (d.get || d.set)) wrap(globalThis, key, "window." + key, "member");
  }
  wrap(globalThis, "getComputedStyle", "getComputedStyle", "global");
  recording = true;
  let recorded;
  try { recorded = pass(); } finally { recording = false; }
  const during = JSON.stringify(recorded);
  for (const [owner, key, d] of saved.reverse()) Object.defineProperty(owner, key, d);
  const unrestored = saved.filter(([owner, key, d]) => {
    const now = Object.getOwnPropertyDescriptor(owner, key);
    return !(now.get === d.get && now.set === d.set && now.value === d.value);
  }).map(([owner, key]) => (owner === globalThis ? "window" : owner.constructor.name) + "." + key);
  const restored = unrestored.length === 0;
  strays.push(...unrestored);
  const after = JSON.stringify(pass());
  const sameRecords = before === during && during === after;
  const summary = "the reads of one page-load pass, recorded: " + out.op.length + " calls on " + nodes.length + " nodes (" + saved.length +
    " members wrapped, restored: " + restored + "; the pass's records the same with and without the wrappers: " + sameRecords + ", " +
    before.length + " characters of them; calls that threw: " + thrown + "; objects the replay could not find: " + strays.length + ")\n" +
    [...counts].sort((a, b) => b[1] - a[1]).map(([label, n]) => label + " " + n).join(", ") + (strays.length ? "\n" + strays.join(", ") : "");
  return { summary, faithful: sameRecords && restored && thrown === 0 && strays.length === 0,
    recording: JSON.stringify({ nodeCount: nodes.length, slotCount, plain, ops, ...out }) };
})())js";

// Sets up, in the timing world, the replay of a recording: the page's nodes in the same tree
// order, one small function per operation (a plain property read, write or method call as the
// scripts write it: a switch over the operations took some three times as long to dispatch), and a
// loop making each recorded call in turn, keeping each answer another call is made on and
// counting those that are set (as many as the recording's, or the replay is not set up).
const char* const kSetUpPageLoadReadsReplay = R"js(((recording) => {
  const nodes = [];
  const all = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
  for (let n = all.currentNode; n; n = all.nextNode()) nodes.push(n);
  if (nodes.length !== recording.nodeCount) return "the page has " + nodes.length + " nodes, the recording " + recording.nodeCount;
  const slots = nodes.concat([globalThis]);
  slots.length = recording.slotCount;
  for (const [slot, json] of Object.entries(recording.plain)) slots[slot] = JSON.parse(json);
  const operations = recording.ops.map(({ kind, name, sig }) => {
    const list = [...sig].map((c, k) => (c === "o" ? "s[a" + k + "]" : c === "u" ? "undefined" : "a" + k)).join(", ");
    const read = kind === "get" ? "t." + name : kind === "set" ? "void (t." + name + " = " + list + ")" : kind === "call" ? "t." + name + "(" + list + ")"
               : kind === "global" ? name + "(" + list + ")" : "t[a0]";
    return new Function("t", "a0", "a1", "a2", "s", "return " + read + ";");
  });
  const op = Int32Array.from(recording.op), target = Int32Array.from(recording.target), store = Int32Array.from(recording.store);
  const { a0, a1, a2 } = recording;
  globalThis.__replayPageLoadReads = () => {
    let set = 0;
    for (let i = 0; i < op.length; ++i) {
      const r = operations[op[i]](slots[target[i]], a0[i], a1[i], a2[i], slots);
      if (store[i] >= 0) slots[store[i]] = r;
      if (r) ++set;
    }
    return set;
  };
  const set = globalThis.__replayPageLoadReads();
  return set === recording.set ? "" : "the replay found " + set + " answers set, the recording " + recording.set;
}))js";

// Records the page-load pass's reads in the recording world and sets up their replay in the
// timing world, once; prints what was recorded. Answers what went wrong, empty when nothing did.
std::string setUpPageLoadReadsReplay(AutoFillBenchFixture& f) {
    f.loadScripts(f.recordingWorld);
    auto recorded = f.evaluateIn(f.recordingWorld, kRecordPageLoadReads);
    const Value* summary = recorded ? recorded->find("summary") : nullptr;
    const Value* faithful = recorded ? recorded->find("faithful") : nullptr;
    const Value* recording = recorded ? recorded->find("recording") : nullptr;
    if (!summary || !summary->asString() || !faithful || !recording || !recording->asString()) return "the recording world did not answer";
    std::fprintf(stderr, "%s\n", summary->asString()->c_str());
    if (!faithful->asBool().value_or(false)) return "the recording is not a faithful one (see above)";
    auto setUp = f.evaluate(std::string(kSetUpPageLoadReadsReplay) + "(" + *recording->asString() + ")");
    if (!setUp || !setUp->asString()) return "the timing world did not set up the replay";
    return *setUp->asString();
}

// Runs `work` in the page and takes the time it took there, in seconds.
void autoFillBenchTimeInPage(benchmark::State& state, const std::string& work) {
    auto* f = autoFillBenchFixture();
    if (!f) return state.SkipWithError("no Chromium executable");
    const std::string source = "(() => { const start = performance.now(); const result = (" + work +
                               "); const elapsed = performance.now() - start; globalThis.__sink = result; return elapsed; })()";
    for (auto _ : state) {
        auto elapsed = f->evaluate(source);
        if (!elapsed || !elapsed->asDouble()) return state.SkipWithError("the page did not answer");
        state.SetIterationTime(*elapsed->asDouble() / 1000.0);
    }
}

// The collection a page load asks for (request type Normal): what the saved-account filler and
// the browser's own form listing read. Codes are looked for where a page load looks for them,
// in each form's first control and the focused one.
void BM_ClassifyFormsOf500Controls(benchmark::State& state) {
    autoFillBenchTimeInPage(state, "formMetadataJSController.formsMetadata(0, null).length");
}

// The same page under the test request, which looks for a code in every control.
void BM_ClassifyFormsOf500ControlsTestRequest(benchmark::State& state) {
    autoFillBenchTimeInPage(state, "formMetadataJSController.formsMetadata(2, null).length");
}

// What classification cannot do without for each control, read once: the goal's floor.
void BM_LabelBoxAndStyleWalkOf500Controls(benchmark::State& state) {
    autoFillBenchTimeInPage(state,
                            "Array.from(document.querySelectorAll('input, select, textarea, button')).map((e) => {"
                            " const labels = e.labels ? Array.from(e.labels, (l) => l.textContent) : [];"
                            " const labelledBy = (e.getAttribute('aria-labelledby') || '').split(/\\s+/).filter(Boolean)"
                            "   .map((id) => { const t = document.getElementById(id); return t ? t.textContent : ''; });"
                            " const box = e.getBoundingClientRect(); const style = getComputedStyle(e);"
                            " return [labels, e.getAttribute('aria-label'), labelledBy, e.getAttribute('placeholder'),"
                            "   box.left, box.top, box.width, box.height, style.display, style.visibility]; }).length");
}

// Every engine call one page-load pass makes on this page, in its order on its nodes, without
// the classification between them: the floor of the same walk reading what classification reads.
void BM_ReadsClassificationMakesOf500Controls(benchmark::State& state) {
    auto* f = autoFillBenchFixture();
    if (!f) return state.SkipWithError("no Chromium executable");
    static const std::string failure = setUpPageLoadReadsReplay(*f);
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
    autoFillBenchTimeInPage(state, "__replayPageLoadReads()");
}

void BM_BareQuerySelectorAllWalkOf500Controls(benchmark::State& state) {
    autoFillBenchTimeInPage(state, "Array.from(document.querySelectorAll('input, select, textarea, button')).map((e) => e.name).length");
}

}  // namespace

// Each warmed up first: the page's first collection compiles the label tables and the engine
// has not yet optimised the scripts, and a first iteration longer than the minimum time left
// every repetition one iteration of a still-warming page.
BENCHMARK(BM_ClassifyFormsOf500Controls)->UseManualTime()->MinWarmUpTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyFormsOf500ControlsTestRequest)->UseManualTime()->MinWarmUpTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelBoxAndStyleWalkOf500Controls)->UseManualTime()->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareQuerySelectorAllWalkOf500Controls)->UseManualTime()->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
// Last, so that the recording world exists only once the others have run as they always have.
BENCHMARK(BM_ReadsClassificationMakesOf500Controls)->UseManualTime()->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
