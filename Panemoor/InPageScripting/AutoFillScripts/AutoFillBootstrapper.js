//# sourceURL=__InjectedScript_AutoFillBootstrapper.js
// Present in every frame from document start, in the AutoFill content world. It catches the
// events AutoFill cares about from the first moment, queues them, and has the main scripts
// loaded only once the frame first needs AutoFill.
(function () {
"use strict";

const TextInputTypes = new Set(["date", "datetime-local", "email", "isindex", "month", "number", "password",
    "search", "tel", "telephone", "text", "time", "url", "week"]);

function isSingleLineEditableTextBox(element) {
    return element instanceof HTMLElement && element.isContentEditable && element.getAttribute("role") === "textbox" &&
        element.getAttribute("aria-multiline") !== "true";
}

function isTextControl(element, includeTextAreas) {
    if (!(element instanceof Element)) return false;
    if (element instanceof HTMLTextAreaElement) return includeTextAreas;
    if (element instanceof HTMLInputElement) {
        const type = element.getAttribute("type");
        return type === null || TextInputTypes.has(type.toLowerCase());
    }
    return isSingleLineEditableTextBox(element);
}

// The elements of `root` and of every open shadow tree below it that match `selector`, in
// document order of the flat tree.
function queryAllInFlatTree(root, selector) {
    const found = [];
    const visit = (node) => {
        let matches = [], direct = [];
        try { matches = node.querySelectorAll("*"); direct = node.querySelectorAll(selector); } catch (e) { return; }
        // A tree without shadow hosts: the engine's own query, in document order already.
        let hosts = false;
        for (const element of matches) if (element.shadowRoot) { hosts = true; break; }
        if (!hosts) { for (const element of direct) found.push(element); return; }
        for (const element of matches) {
            let hit = false;
            try { hit = element.matches(selector); } catch (e) { return; }
            if (hit) found.push(element);
            if (element.shadowRoot) visit(element.shadowRoot);
        }
    };
    visit(root);
    return found;
}

function matchingElementInFlatTree(root, selector) {
    let direct = null;
    try { direct = root.querySelector(selector); } catch (e) { return null; }
    if (direct) return direct;
    for (const element of root.querySelectorAll("*")) {
        if (!element.shadowRoot) continue;
        const inner = matchingElementInFlatTree(element.shadowRoot, selector);
        if (inner) return inner;
    }
    return null;
}

// The innermost focused element, followed through shadow roots.
function innermostActiveElement() {
    let element = document.activeElement;
    while (element && element.shadowRoot && element.shadowRoot.activeElement) element = element.shadowRoot.activeElement;
    return element;
}

function postToController(message) {
    try {
        lumora.messageHandlers.controller.postMessage(message);
    } catch (e) {
        // No channel in this world: nothing to tell.
    }
}

if (!globalThis.autoFillBootstrapperInited) {
    globalThis.autoFillBootstrapperInited = true;
    globalThis.AutoFillShared = { isTextControl, isSingleLineEditableTextBox, queryAllInFlatTree, innermostActiveElement,
        TextInputTypes, postToController };
    globalThis.matchingElementInFlatTree = matchingElementInFlatTree;

    // The event names this engine uses for the AutoFill events. All but "keydown" are the
    // engine's own, fired in this world only at what they are about; they are stopped before
    // their handler runs (propagation for the focus moves, immediate propagation for the
    // others), so the page's scripts do not hear them, and its standard focus, input and
    // submit events go on as they would without AutoFill.
    globalThis.AutoFillEventTypes = {
        submit: "lumorasubmit",
        autoFillRequest: "lumoraautofillrequest",
        beforeFocus: "lumorabeforefocus",
        beforeBlur: "lumorabeforeblur",
        focusedElementDisconnected: "lumorafocuseddisconnected",
        keydown: "keydown",
        userTextInput: "lumorausertextinput",
        associateFormControls: "lumoraassociateformcontrols",
    };
    const types = globalThis.AutoFillEventTypes;
    const ownEventTypes = new Set(Object.values(types).filter((type) => type !== types.keydown));
    // An engine event a page made up (the page can fire any event at its elements) asks for
    // nothing: only the engine's own are heard.
    const fromEngine = (event) => {
        const engine = globalThis.lumora;
        return !!engine && typeof engine.isAutoFillEvent === "function" && engine.isAutoFillEvent(event);
    };
    const accepted = (event, trustedOnly) => (ownEventTypes.has(event.type) ? fromEngine(event) : !trustedOnly || event.isTrusted);

    // The main scripts in their loading order: the name of each one's buffer and the name its
    // source URL takes. The last is there in test runs only.
    const MainScripts = [
        ["FormMetadataContactsAutoFillMappings", "FormMetadataContactsAutoFillMappings"],
        ["PasswordRulesParserJS", "passwordRulesParserJS"],
        ["PatternRegexpToPasswordRulesConverter", "PatternRegexpToPasswordRulesConverter"],
        ["FormMetadataClassification", "FormMetadataClassification"],
        ["FormMetadata", "FormMetadata"],
        ["FormMetadataJSController", "FormMetadataJSController"],
        ["FormMetadataUtilities", "FormMetadataUtilities"],
        ["AutomaticVorerodid", "AutomaticVorerodid"],
        ["NodePath", "NodePath"],
    ];
    // A buffer's bytes as a string of one character each.
    const latin1String = (buffer) => {
        const bytes = new Uint8Array(buffer);
        let text = "";
        for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
        return text;
    };

    const loader = {
        requested: false,
        timer: null,
        loading: null,
        schedule() {
            if (this.requested || this.timer) return;
            if (document.readyState === "complete") { this.request(); return; }
            this.timer = setTimeout(() => { this.timer = null; this.request(); }, 100);
        },
        request() {
            if (this.requested) return;
            this.requested = true;
            const engine = globalThis.lumora;
            // Without the engine's evaluation in the page, the browser evaluates the main
            // scripts into this frame when asked.
            if (!engine || typeof engine.evaluateScript !== "function" || typeof engine.namedScriptBuffer !== "function") {
                postToController({ name: "loadMainScriptRequest" });
                return;
            }
            // The engine evaluates each as global code of this world, one after the other in
            // the loading order. A script that throws costs the others nothing, and nothing is
            // requested again. The browser, when it asks for them for a call of its own
            // (evaluateMainScripts), waits for `loading`.
            if (globalThis.formMetadataJSController) return;
            this.loading = (async () => {
                for (const [bufferName, urlName] of MainScripts) {
                    const buffer = engine.namedScriptBuffer(bufferName);
                    if (!buffer) continue;
                    let text = latin1String(buffer);
                    if (AutoFillControllerConfig.isEngineeringBuild) text = new TextDecoder("utf-8").decode(Uint8Array.from(text, (c) => c.charCodeAt(0)));
                    try { await engine.evaluateScript(text, "lumora://" + urlName + ".js"); } catch (e) { }
                }
            })();
        },
    };
    // At most once per frame; answers the load under way (none when the scripts came another
    // way, or when the browser is asked to evaluate them), for a caller to wait on.
    globalThis.evaluateMainScripts = function () {
        loader.request();
        return loader.loading;
    };

    const eventQueue = {
        events: [],
        delegate: null,
        setDelegate(dispatcher) {
            this.delegate = dispatcher;
            const pending = this.events;
            this.events = [];
            for (const queued of pending) dispatcher.dispatch(queued);
        },
        processAndEnqueue(event, shouldSchedule = true) {
            const target = this.targetOf(event);
            if (!target) return;
            const queued = { target, type: event.type, data: event.type === "keydown" ? { key: event.key, shiftKey: event.shiftKey } : null };
            if (this.delegate) { this.delegate.dispatch(queued); return; }
            this.events.push(queued);
            if (shouldSchedule) loader.schedule();
        },
        targetOf(event) {
            if (event.type === types.submit) return event.target;
            const first = event.composedPath()[0];
            return isTextControl(first, event.type === types.userTextInput) ? first : null;
        },
    };
    globalThis.eventQueue = eventQueue;

    globalThis.addGlobalEventHandler = function (type, handler, deferUntilDefaultNotPrevented = false, trustedOnly = false) {
        if (type === types.focusedElementDisconnected) {
            // Heard at the focused control itself: once it has left the document, the window
            // is no longer on the event's way.
            const watched = new WeakMap();
            window.addEventListener(types.beforeFocus, (event) => {
                if (!accepted(event, trustedOnly)) return;
                const target = event.composedPath()[0];
                if (!(target instanceof Element) || watched.has(target)) return;
                const listener = (gone) => {
                    if (!accepted(gone, trustedOnly)) return;
                    target.removeEventListener(type, listener, true);
                    watched.delete(target);
                    gone.stopImmediatePropagation();
                    handler(gone);
                };
                watched.set(target, listener);
                target.addEventListener(type, listener, true);
            }, true);
            window.addEventListener(types.beforeBlur, (event) => {
                const target = event.composedPath()[0];
                const listener = watched.get(target);
                if (!listener) return;
                target.removeEventListener(type, listener, true);
                watched.delete(target);
            }, true);
            return;
        }
        let wrapped = handler;
        if (deferUntilDefaultNotPrevented) {
            const inner = wrapped;
            wrapped = (event) => {
                window.addEventListener(type, (late) => {
                    if (late === event && !event.defaultPrevented) inner(event);
                }, { once: true });
            };
        }
        const heard = wrapped;
        wrapped = (event) => {
            if (accepted(event, trustedOnly)) heard(event);
        };
        // Every event of the engine's types is stopped, one a page made up too: the page's
        // scripts hear none of them.
        if (ownEventTypes.has(type)) {
            const inner = wrapped;
            const focusMove = type === types.beforeFocus || type === types.beforeBlur;
            wrapped = (event) => {
                if (focusMove) event.stopPropagation();
                else event.stopImmediatePropagation();
                inner(event);
            };
        }
        window.addEventListener(type, wrapped, true);
    };
}

// The bootstrapper is evaluated once per document here (a user script at document start).
// Should it be evaluated again in the same scope, registering its listeners again would add
// new closures beside the old ones and feed every event twice, so that each focus, blur or
// key reached the browser twice (a wrong result): they are added once per scope.
if (!globalThis.autoFillListenersAdded) {
    globalThis.autoFillListenersAdded = true;
    const types = globalThis.AutoFillEventTypes;
    const queue = globalThis.eventQueue;
    const feed = (shouldSchedule) => (event) => queue.processAndEnqueue(event, shouldSchedule);
    globalThis.addEventListeners = function () {
        addGlobalEventHandler(types.beforeFocus, feed(AutoFillControllerConfig.isHalvo));
        addGlobalEventHandler(types.beforeBlur, feed(true));
        addGlobalEventHandler(types.userTextInput, feed(true));
        addGlobalEventHandler(types.keydown, feed(true), true, true);
        addGlobalEventHandler(types.submit, feed(true));
        addGlobalEventHandler(types.autoFillRequest, feed(true));
        addGlobalEventHandler(types.focusedElementDisconnected, feed(true));
    };
    globalThis.addEventListeners();
}
})();
0;
