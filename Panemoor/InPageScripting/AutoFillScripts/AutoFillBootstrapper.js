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

    // The event names this engine uses for the AutoFill events.
    globalThis.AutoFillEventTypes = {
        submit: "submit",
        autoFillRequest: "lumoraautofillrequest",
        beforeFocus: "focusin",
        beforeBlur: "focusout",
        focusedElementDisconnected: "lumorafocuseddisconnected",
        keydown: "keydown",
        userTextInput: "input",
        associateFormControls: "lumoraassociateformcontrols",
    };
    // Most events above are the page's own standard events, so they are heard and never
    // stopped: the page's handlers for focus, input and submit must run as they would without
    // AutoFill (stopping them would break the page). The "lumora" ones are AutoFill's own and
    // are stopped before their handler runs, so the page's scripts never see them. Text input
    // is heard from the person only (trusted), as the engine's own user-text-input event would
    // be, so a page cannot make up typing.
    const types = globalThis.AutoFillEventTypes;
    const ownEventTypes = new Set([types.autoFillRequest, types.focusedElementDisconnected, types.associateFormControls]);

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
            // requested again. The browser, when it would load them for a call of its own,
            // waits for `loading` and finds them there.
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
    globalThis.evaluateMainScripts = function () {
        if (loader.requested && globalThis.formMetadataJSController) return;
        loader.request();
    };
    globalThis.AutoFillLoader = loader;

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
            // Watched through the focused element: it goes when it loses focus.
            const disconnectWatch = new WeakMap();
            window.addEventListener(types.beforeFocus, (event) => {
                const target = event.composedPath()[0];
                if (!(target instanceof Element)) return;
                const observer = new MutationObserver(() => {
                    if (target.isConnected) return;
                    observer.disconnect();
                    disconnectWatch.delete(target);
                    handler({ type, composedPath: () => [target], target, isTrusted: true });
                });
                observer.observe(document, { childList: true, subtree: true });
                disconnectWatch.set(target, observer);
            }, true);
            window.addEventListener(types.beforeBlur, (event) => {
                const target = event.composedPath()[0];
                const observer = disconnectWatch.get(target);
                if (observer) { observer.disconnect(); disconnectWatch.delete(target); }
            }, true);
            return;
        }
        if (type === types.associateFormControls) {
            // This engine tells of no control joining a form: controls the page adds to the
            // document stand for it.
            const observer = new MutationObserver((mutations) => {
                for (const mutation of mutations) {
                    for (const node of mutation.addedNodes) {
                        if (!(node instanceof Element)) continue;
                        const controls = node.matches("input, select, textarea") ? [node] : [];
                        controls.push(...node.querySelectorAll("input, select, textarea"));
                        for (const control of controls) handler({ type, composedPath: () => [control], target: control, isTrusted: true });
                    }
                }
            });
            observer.observe(document, { childList: true, subtree: true });
            return;
        }
        let wrapped = handler;
        if (deferUntilDefaultNotPrevented) {
            const inner = wrapped;
            wrapped = (event) => {
                if (trustedOnly && !event.isTrusted) return;
                window.addEventListener(type, (late) => {
                    if (late === event && !event.defaultPrevented) inner(event);
                }, { once: true });
            };
        }
        if (ownEventTypes.has(type)) {
            const inner = wrapped;
            wrapped = (event) => {
                event.stopImmediatePropagation();
                inner(event);
            };
        }
        const final = (event) => {
            if (trustedOnly && !event.isTrusted) return;
            wrapped(event);
        };
        window.addEventListener(type, final, true);
    };
}

// The bootstrapper is evaluated once per document here (a user script at document start);
// the listeners are new closures each time, so a second registration in one scope would feed
// every event twice: they are added once per scope.
if (!globalThis.autoFillListenersAdded) {
    globalThis.autoFillListenersAdded = true;
    const types = globalThis.AutoFillEventTypes;
    const queue = globalThis.eventQueue;
    const feed = (shouldSchedule) => (event) => queue.processAndEnqueue(event, shouldSchedule);
    globalThis.addEventListeners = function () {
        addGlobalEventHandler(types.beforeFocus, feed(AutoFillControllerConfig.isHalvo));
        addGlobalEventHandler(types.beforeBlur, feed(true));
        addGlobalEventHandler(types.userTextInput, feed(true), false, true);
        addGlobalEventHandler(types.keydown, feed(true), true, true);
        addGlobalEventHandler(types.submit, feed(true));
        // An AutoFill request is the engine's, from its AutoFill button: one a page makes up
        // asks for nothing.
        const fromEngine = (event) => {
            const engine = globalThis.lumora;
            return !!engine && typeof engine.isAutoFillButtonEvent === "function" && engine.isAutoFillButtonEvent(event);
        };
        addGlobalEventHandler(types.autoFillRequest, (event) => { if (fromEngine(event)) queue.processAndEnqueue(event, true); });
        addGlobalEventHandler(types.focusedElementDisconnected, feed(true));
    };
    globalThis.addEventListeners();
}
})();
0;
