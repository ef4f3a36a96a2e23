//# sourceURL=__InjectedScript_FormMetadata.js
// Groups a frame's controls into logical forms, recognises what each control is for, decides
// each form's type, builds the form records the browser reads, and fills controls as a person
// would type.
"use strict";

var KRTAutoFillFormTypeUndetermined = 0;
var KRTAutoFillFormTypeAutoFillableStandard = 1;
var KRTAutoFillFormTypeNonAutoFillable = 2;
var KRTAutoFillFormTypeAutoFillableLogin = 3;
var KRTAutoFillFormTypeNewAccount = 4;
var KRTAutoFillFormTypeChangePassword = 5;
var KRTFormMetadataRequestNormal = 0;
var KRTFormMetadataRequestPreFill = 1;
var KRTFormMetadataRequestTesting = 2;
var KRTFormMetadataRequestTextChange = 3;
var KRTFormMetadataRequestCollectMetadataFromDebugMenu = 4;
var KRTFormMetadataRequestAutomaticPasswordChange = 5;
var KRTProvenanceOfOneTimeCodeUnknown = 0;
var KRTProvenanceOfOneTimeCodeEmail = 1;
var KRTProvenanceOfOneTimeCodeTextMessage = 2;
var KRTProvenanceOfOneTimeCodeAuthenticatorApp = 4;

// Label matchers ----------------------------------------------------------------------------
//
// Each label category's words come compiled from the browser, as a named buffer of this world:
// an automaton held as a string of 16-bit units (little-endian in the buffer): [state count N,
// inside-word flag, N slots of (first, end) transition indexes, then (character, target) pairs
// sorted by character within each state]. A slot whose end is 0 is a match marker holding a
// match identifier in its first unit; a run of markers is followed by the state proper that
// reads the next character.

class FormMetadataFieldPatternMatcher {
    constructor(bufferName) {
        this.bufferName = bufferName;
        this._automaton = undefined;
    }
    // The automaton as a UTF-16 string, read from the buffer once; null without the buffer.
    automaton() {
        if (this._automaton === undefined) {
            const engine = globalThis.lumora;
            const buffer = engine && typeof engine.namedScriptBuffer === "function" ? engine.namedScriptBuffer(this.bufferName) : null;
            let text = null;
            if (buffer && buffer.byteLength >= 4 && buffer.byteLength % 2 === 0) {
                const bytes = new DataView(buffer);
                const units = new Array(buffer.byteLength / 2);
                for (let i = 0; i < units.length; ++i) units[i] = bytes.getUint16(2 * i, true);
                text = "";
                for (let i = 0; i < units.length; i += 4096) text += String.fromCharCode.apply(null, units.slice(i, i + 4096));
            }
            this._automaton = text;
        }
        return this._automaton;
    }
}

const fieldPatternMatchers = new Map();
// The matcher of the buffer of that name, one per page.
function fieldPatternMatcherNamed(bufferName) {
    let matcher = fieldPatternMatchers.get(bufferName);
    if (!matcher) { matcher = new FormMetadataFieldPatternMatcher(bufferName); fieldPatternMatchers.set(bufferName, matcher); }
    return matcher;
}

const isWordUnit = (code) => (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95;

const labelAnswers = new Map();  // automaton → (question and text → answer)
let labelAnswerCount = 0;
const MaxRememberedLabelAnswers = 50000;

// Runs a label automaton over a text (lower-cased first). Answers [identifier, matched text].
class JSFieldLabelPatternMatcher {
    // `automaton` is a compiled automaton, or the `FormMetadataFieldPatternMatcher` holding one.
    constructor(automaton, text) {
        if (automaton instanceof FormMetadataFieldPatternMatcher) automaton = automaton.automaton();
        this.automaton = automaton || "";
        this.text = String(text === undefined || text === null ? "" : text).toLowerCase();
    }
    _boundary(position) {
        const text = this.text;
        const before = position > 0 && isWordUnit(text.charCodeAt(position - 1));
        const after = position < text.length && isWordUnit(text.charCodeAt(position));
        return before !== after;
    }
    // Every hit passing the word rule, as [identifier, start, end], to `found`; starts from
    // `from` below `startLimit`, reading up to `to`.
    search(from, to, startLimit, found) {
        const a = this.automaton, text = this.text;
        if (a.length < 2) return;
        const insideWords = a.charCodeAt(1) !== 0;
        for (let start = from; start < startLimit; ++start) {
            const startsWord = isWordUnit(text.charCodeAt(start));
            if (startsWord && !insideWords && !this._boundary(start)) continue;
            let state = 0;
            for (let position = start; position < to; ++position) {
                const code = text.charCodeAt(position);
                let low = a.charCodeAt(2 + 2 * state), high = a.charCodeAt(3 + 2 * state);
                let target = -1;
                // Transitions are (character, target) pairs: search by pairs.
                let lowPair = 0, highPair = (high - low) / 2 - 1;
                while (lowPair <= highPair) {
                    const middle = (lowPair + highPair) >> 1;
                    const character = a.charCodeAt(low + 2 * middle);
                    if (character === code) { target = a.charCodeAt(low + 2 * middle + 1); break; }
                    if (character < code) lowPair = middle + 1; else highPair = middle - 1;
                }
                if (target < 0) break;
                state = target;
                while (a.charCodeAt(3 + 2 * state) === 0) {
                    const end = position + 1;
                    if (!isWordUnit(text.charCodeAt(position)) || this._boundary(end)) found(a.charCodeAt(2 + 2 * state), start, end);
                    ++state;
                }
            }
        }
    }
    // An answer of this automaton for this (lower-cased) text, worked out once: every control
    // of a page asks about the same few words.
    static remembered(automaton, text, reverse) {
        let perAutomaton = labelAnswers.get(automaton);
        if (!perAutomaton) { perAutomaton = [new Map(), new Map()]; labelAnswers.set(automaton, perAutomaton); }
        const answers = perAutomaton[reverse ? 1 : 0];
        let answer = answers.get(text);
        if (answer === undefined) {
            if (++labelAnswerCount > MaxRememberedLabelAnswers) { labelAnswers.clear(); labelAnswerCount = 0; }
            const matcher = new JSFieldLabelPatternMatcher(automaton, "");
            matcher.text = text;
            answer = reverse ? matcher._searchReverse() : matcher._longestMatch();
            (labelAnswers.get(automaton) || labelAnswers.set(automaton, perAutomaton).get(automaton))[reverse ? 1 : 0].set(text, answer);
        }
        return answer;
    }
    // The longest hit; the earliest of equally long ones.
    longestMatch() {
        return JSFieldLabelPatternMatcher.remembered(this.automaton, this.text, false);
    }
    _longestMatch() {
        let best = null;
        this.search(0, this.text.length, this.text.length, (identifier, start, end) => {
            if (!best || end - start > best[2] - best[1]) best = [identifier, start, end];
        });
        return best ? [best[0], this.text.slice(best[1], best[2])] : null;
    }
    // The hit that ends last; the earliest start of those.
    searchReverse() {
        return JSFieldLabelPatternMatcher.remembered(this.automaton, this.text, true);
    }
    _searchReverse() {
        let best = null;
        this.search(0, this.text.length, this.text.length, (identifier, start, end) => {
            if (!best || end > best[2] || (end === best[2] && start < best[1])) best = [identifier, start, end];
        });
        return best ? [best[0], this.text.slice(best[1], best[2])] : null;
    }
    // The identifier of a hit covering the whole text.
    exactMatch() {
        let identifier = null;
        this.search(0, this.text.length, Math.min(1, this.text.length), (id, start, end) => {
            if (identifier === null && end === this.text.length) identifier = id;
        });
        return identifier;
    }
}

var FormMetadataJS = (function () {
const Shared = globalThis.AutoFillShared;

const MaxControlsPerForm = 400;
const MinValueForMaxLengthAttributeToTreatAsPasswordField = 4;
const MaxLengthForFieldAboveWhichToTreatPotentialOneTimeCodeFieldAsRequiringHigherScrutiny = 10;
const PageScanCharacterThreshold = 500;
const PageScanMaximumCharacters = 600;
const FruitlessPageScansBeforeGivingUp = 40;
const TextSampleLength = 300;
// A longer value is left out of a control's record: nothing fills or saves one, and it would
// swell every message about its form (the browser takes 64 KiB at most).
const MaxReportedValueLength = 64 * 1024;

// Page-wide identifiers, kept for each element's whole life.
let nextControlNumber = 1;
let nextFormNumber = 1;
const controlIDs = new WeakMap();
const controlsByID = new Map();  // identifier → WeakRef
const formNumbers = new WeakMap();  // first control → form number
const elementFormNumber = new WeakMap();
const relatesToCredentials = new WeakSet();
const secureFields = new WeakSet();
const generatedPasswords = [];  // [WeakRef element, password]
// The mark is the engine's autofilled state ("filled", "obscured" or none), which the engine
// ends when the person edits the field: a value AutoFill did not put there is no longer
// AutoFilled. Fills of our own send no trusted events after they set the mark.
const autoFilledMarks = {
    get: (element) => lumora.autoFilledState(element),
    set: (element, mark) => lumora.setAutoFilled(element, !!mark, mark === "obscured"),
};
// The AutoFill button each control shows, and the one it showed before.
const autoFillButtonTypes = new WeakMap();
const lastAutoFillButtonTypes = new WeakMap();
const matchCache = new WeakMap();
let visibilityGeneration = 1;
const visibilityCache = new WeakMap();

function uniqueIDForControl(element) {
    let id = controlIDs.get(element);
    if (!id) {
        id = "ControlID-" + nextControlNumber++;
        controlIDs.set(element, id);
        controlsByID.set(id, new WeakRef(element));
    }
    return id;
}

function formControlWithUniqueID(id) {
    // Within a pass, the controls it collected (in the page while it runs).
    const collected = collectionPass ? collectionPass.controlsByID.get(id) : undefined;
    if (collected) return collected;
    const ref = controlsByID.get(id);
    const element = ref ? ref.deref() : null;
    return element && element.isConnected ? element : null;
}

// Collection passes -------------------------------------------------------------------------

// A whole-frame collection asks the same questions of the page many times over: every form
// measures its neighbours and climbs to the same ancestors, every control's style and box is
// read by several recognizers. Nothing in the page changes while a pass runs (it is one
// synchronous call that writes nothing to the page), so within a pass each box, computed style
// and subtree query is read once and kept until the pass ends; outside a pass each is read anew.
let collectionPass = null;

function newCollectionPass() {
    return { boxes: new WeakMap(), styles: new WeakMap(), queries: new WeakMap(), memo: new Map(), visible: new WeakMap(), kinds: new WeakMap(),
        controlsByID: new Map() };
}

function inCollectionPass(work) {
    if (collectionPass) return work();
    collectionPass = newCollectionPass();
    try { return work(); } finally { collectionPass = null; }
}

// An element's border box; within a pass a plain copy, whose fields read faster than the
// engine's rectangle's.
function boxOf(element) {
    if (!collectionPass) return element.getBoundingClientRect();
    let box = collectionPass.boxes.get(element);
    if (!box) {
        // Four reads of the engine's rectangle: its edges are these, as it works them out.
        const r = element.getBoundingClientRect();
        const x = r.x, y = r.y, width = r.width, height = r.height;
        box = { x, y, left: Math.min(x, x + width), top: Math.min(y, y + height), right: Math.max(x, x + width), bottom: Math.max(y, y + height), width, height };
        collectionPass.boxes.set(element, box);
    }
    return box;
}

// The live computed style: the same object serves every read of one pass.
function styleOf(element) {
    if (!collectionPass) return getComputedStyle(element);
    let style = collectionPass.styles.get(element);
    if (!style) { style = getComputedStyle(element); collectionPass.styles.set(element, style); }
    return style;
}

// What `compute` answers of one node, kept under `key` for the rest of the pass.
function oncePerPassFor(node, key, compute) {
    if (!collectionPass) return compute();
    let perNode = collectionPass.queries.get(node);
    if (!perNode) { perNode = new Map(); collectionPass.queries.set(node, perNode); }
    if (!perNode.has(key)) perNode.set(key, compute());
    return perNode.get(key);
}

// A node list or element collection as an array. Indexing it is several times faster than
// Array.from or its iterator, which cost some microseconds per call from this world.
function arrayOf(list) {
    const array = new Array(list.length);
    for (let i = 0; i < array.length; ++i) array[i] = list[i];
    return array;
}

// The elements below `root` matching `selector`, as an array the caller must not change.
function queryAllOf(root, selector) {
    return oncePerPassFor(root, selector, () => arrayOf(root.querySelectorAll(selector)));
}

// The text of a node as rendered (undefined where the node has none, as an SVG element):
// laying out the text is the dear part, and a form's is read by more than one recognizer.
function renderedTextOf(node) {
    return oncePerPassFor(node, "renderedText", () => node.innerText);
}

// A page-wide answer, worked out once per pass.
function oncePerPass(key, compute) {
    if (!collectionPass) return compute();
    if (!collectionPass.memo.has(key)) collectionPass.memo.set(key, compute());
    return collectionPass.memo.get(key);
}

// Expressions of the keyword tables, compiled once for every test of every form.
const compiledExpressionLists = new WeakMap();
function compiledExpressions(sources) {
    let compiled = compiledExpressionLists.get(sources);
    if (!compiled) { compiled = sources.map((e) => new RegExp(e)); compiledExpressionLists.set(sources, compiled); }
    return compiled;
}

// The path and query of an address (against `base`, where given), null where it does not
// parse; remembered, since every pass reads the action of every form.
const parsedAddresses = new Map();  // base (null for none) → (address → parts)
let parsedAddressCount = 0;
function pathAndQueryOf(address, base) {
    const baseKey = base === undefined ? null : base;
    let perBase = parsedAddresses.get(baseKey);
    if (!perBase) { perBase = new Map(); parsedAddresses.set(baseKey, perBase); }
    let parts = perBase.get(address);
    if (parts === undefined) {
        if (++parsedAddressCount > 256) { parsedAddresses.clear(); parsedAddressCount = 1; parsedAddresses.set(baseKey, perBase = new Map()); }
        try { const url = new URL(address, base); parts = { pathname: url.pathname, search: url.search }; } catch (e) { parts = null; }
        perBase.set(address, parts);
    }
    return parts;
}

// Visibility --------------------------------------------------------------------------------

function invalidateVisibilityCache() {
    ++visibilityGeneration;
    if (collectionPass) collectionPass = newCollectionPass();  // nothing read before stays
}

function isVisible(node) {
    if (collectionPass && typeof node === "object" && node !== null) {
        const known = collectionPass.visible.get(node);
        if (known !== undefined) return known;
        const visible = isVisibleInGeneration(node);
        collectionPass.visible.set(node, visible);
        return visible;
    }
    return isVisibleInGeneration(node);
}

function isVisibleInGeneration(node) {
    let element = node;
    if (element && element.nodeType === Node.TEXT_NODE) element = element.parentElement || (element.getRootNode() && element.getRootNode().host);
    if (!(element instanceof Element)) return false;
    const cached = visibilityCache.get(element);
    if (cached && cached.generation === visibilityGeneration) return cached.visible;
    let visible = false;
    // At least 2 pixels each way, or 6 for a transparent element: the box first, and the style
    // only where the box allows it (opacity only where the box is under 6 pixels). An element
    // out of the page has no box: its border box is empty.
    const rect = boxOf(element);
    if (rect.width >= 2 && rect.height >= 2) {
        const style = styleOf(element);
        visible = style.display !== "none" && style.visibility === "visible" && ((rect.width >= 6 && rect.height >= 6) || style.opacity !== "0");
    }
    visibilityCache.set(element, { generation: visibilityGeneration, visible });
    return visible;
}

// Whether an element lies wholly beyond one edge of the page. An element that is fixed, or sits
// in a fixed element, is held against the viewport; any other against the document's scroll
// width and the greater of its scroll height and the viewport's height. The box is the one
// visibility read; the sizes are read once per pass.
function liesOffDocument(element) {
    if (!(element instanceof Element)) return false;
    const box = boxOf(element);
    const page = oncePerPass("pageExtent", () => {
        const root = document.documentElement;
        return { viewWidth: innerWidth, viewHeight: innerHeight, scrollX, scrollY,
            width: root ? root.scrollWidth : innerWidth, height: Math.max(root ? root.scrollHeight : 0, innerHeight) };
    });
    if (insideFixedElement(element)) return box.right <= 0 || box.bottom <= 0 || box.left >= page.viewWidth || box.top >= page.viewHeight;
    const left = box.left + page.scrollX, top = box.top + page.scrollY;
    return left + box.width <= 0 || top + box.height <= 0 || left >= page.width || top >= page.height;
}

function insideFixedElement(element) {
    return oncePerPassFor(element, "insideFixed", () => {
        if (styleOf(element).position === "fixed") return true;
        const parent = element.parentElement || (element.getRootNode() instanceof ShadowRoot ? element.getRootNode().host : null);
        return parent ? insideFixedElement(parent) : false;
    });
}

// Pages of older documents write a text field's hint into its value: the names of the
// attributes whose text such a value repeats (none in a plain HTML5 document).
function attributesRepeatingValue(element, value) {
    const olderDocument = oncePerPass("olderDocument", () => {
        const doctype = document.doctype;
        return !(doctype && doctype.name.toLowerCase() === "html" && !doctype.publicId && !doctype.systemId);
    });
    if (!olderDocument || !value || !(element instanceof HTMLInputElement) || element.type !== "text") return [];
    const trimmed = value.trim();
    return Array.from(element.attributes).filter((a) => a.value.trim() === trimmed).map((a) => a.name);
}

// Control kinds -----------------------------------------------------------------------------

function readInputType(element) {
    const type = element.getAttribute && element.getAttribute("type");
    return type === null || type === undefined ? "" : type.toLowerCase();
}

// What kind of control an element is, read once per pass: every recognizer asks again.
function controlKind(element) {
    let kind = collectionPass.kinds.get(element);
    if (!kind) {
        const textField = Shared.isTextControl(element, true);
        kind = { type: readInputType(element), textField, fillable: textField && !element.disabled && !element.readOnly,
            pattern: element.getAttribute ? element.getAttribute("pattern") : null };
        collectionPass.kinds.set(element, kind);
    }
    return kind;
}
const keepsKind = (element) => collectionPass !== null && typeof element === "object" && element !== null;

function inputType(element) { return keepsKind(element) ? controlKind(element).type : readInputType(element); }
function isTextField(element) { return keepsKind(element) ? controlKind(element).textField : Shared.isTextControl(element, true); }
function isSelect(element) { return element instanceof HTMLSelectElement; }
function isFillableTextField(element) {
    return keepsKind(element) ? controlKind(element).fillable : isTextField(element) && !element.disabled && !element.readOnly;
}
function isContentEditableBox(element) { return element instanceof HTMLElement && !(element instanceof HTMLInputElement) && !(element instanceof HTMLTextAreaElement) && element.isContentEditable; }
function isRadio(element) { return element instanceof HTMLInputElement && inputType(element) === "radio"; }
function isCheckbox(element) { return element instanceof HTMLInputElement && inputType(element) === "checkbox"; }
function isSubmissionControl(element) {
    return element instanceof HTMLButtonElement || (element instanceof HTMLInputElement && ["submit", "image"].includes(inputType(element)));
}
function isRenderedFormControl(element) {
    if (!(element instanceof Element)) return false;
    const name = element.localName;
    if (["button", "isindex", "fieldset", "legend", "meter", "optgroup", "option", "progress", "select", "textarea"].includes(name)) return true;
    if (Shared.isSingleLineEditableTextBox(element)) return true;
    return element instanceof HTMLInputElement && inputType(element) !== "hidden";
}

// A fresh array each time: records keep theirs.
function autocompleteTokens(element) {
    if (!keepsKind(element)) return readAutocompleteTokens(element);
    const kind = controlKind(element);
    if (!kind.tokens) kind.tokens = readAutocompleteTokens(element);
    return kind.tokens.slice();
}

function readAutocompleteTokens(element) {
    const tokens = [];
    for (const attribute of ["autocomplete", "autocompletetype", "x-autocompletetype"]) {
        const value = element.getAttribute && element.getAttribute(attribute);
        if (!value) continue;
        for (const token of value.trim().toLowerCase().split(/\s+/)) if (token && token !== "on" && token !== "off") tokens.push(token);
    }
    return tokens;
}

function valueOf(element) {
    if (Shared.isSingleLineEditableTextBox(element)) return element.textContent || "";
    // A fieldset is a control of its form but holds no value of its own (its text is its fields').
    if (element instanceof HTMLFieldSetElement) return "";
    if ("value" in element && typeof element.value === "string") return element.value;
    return element.textContent || "";
}

// Label matching ----------------------------------------------------------------------------

// The document's label elements, gathered once per pass (and once per call outside one).
function documentLabels() {
    return oncePerPass("documentLabels", () => flatTreeQuery(document, "label"));
}

// The document's labels by their for attribute, as written and with only letters and digits.
function labelsByForAttribute() {
    return oncePerPass("labelsByFor", () => {
        const byFor = new Map(), byLooseFor = new Map();
        const add = (map, key, label) => { if (!map.has(key)) map.set(key, []); map.get(key).push(label); };
        for (const label of documentLabels()) {
            const target = label.getAttribute("for");
            if (!target) continue;
            add(byFor, target, label);
            add(byLooseFor, alphanumericOnly(target), label);
        }
        return { byFor, byLooseFor };
    });
}

function labelElements(element) {
    return oncePerPassFor(element, "labelElements", () => readLabelElements(element));
}

const alphanumericOnly = (s) => String(s || "").replace(/[^A-Za-z0-9]/g, "");

function readLabelElements(element) {
    const labelledBy = element.getAttribute("aria-labelledby");
    if (labelledBy) {
        const labels = [];
        for (const id of labelledBy.split(/\s+/)) {
            if (!id) continue;
            const found = elementByIdAcrossShadowRoots(element, id);
            if (found) labels.push(found);
        }
        if (labels.length) return labels;
    }
    const formElement = element.form || element.closest("form");
    const { byFor, byLooseFor } = labelsByForAttribute();
    for (const key of [element.id, element.getAttribute("name")]) {
        if (!key) continue;
        const exact = (byFor.get(key) || []).filter((l) => l.closest("form") === formElement);
        if (exact.length) return exact;
        const loose = byLooseFor.get(alphanumericOnly(key)) || [];
        if (alphanumericOnly(key) && loose.length === 1) return loose;
    }
    const stop = formElement;
    for (let node = element.parentElement; node && node !== stop; node = node.parentElement) {
        if (node.localName === "label") return [node];
    }
    for (let node = element.parentElement; node && node !== stop; node = node.parentElement) {
        const className = typeof node.className === "string" ? node.className : "";
        if (!/\brow\b/i.test(className) && !/\brow\b/i.test(node.localName)) continue;
        const controls = Array.from(node.querySelectorAll("input, select, textarea, button")).filter(isRenderedFormControl);
        const labels = Array.from(node.querySelectorAll("[class]")).filter((e) => /label/i.test(typeof e.className === "string" ? e.className : ""));
        if (controls.length === 1 && labels.length === 1) return labels;
        break;
    }
    return [];
}

// The element of that id in the control's tree, else in the document or any shadow root.
function elementByIdAcrossShadowRoots(element, id) {
    const root = element.getRootNode();
    const own = root.getElementById ? root.getElementById(id) : null;
    if (own) return own;
    const inDocument = document.getElementById(id);
    if (inDocument) return inDocument;
    const stack = shadowHostsIn(document).map((h) => h.shadowRoot);
    while (stack.length) {
        const shadow = stack.pop();
        const found = shadow.getElementById(id);
        if (found) return found;
        for (const host of shadowHostsIn(shadow)) stack.push(host.shadowRoot);
    }
    return null;
}

// A name or id read as words: separators and digits become spaces, camel case splits.
function prepareNameLikeString(string) {
    return String(string || "").replace(/[\d_.\-]/g, " ").replace(/([a-z])([A-Z])/g, "$1 $2");
}

function matchRecord(hit, priority, foundByPageScan) {
    const info = FormMetadataClassificationJS.fieldLabelToInfo(hit);
    return { Match: info[0], Property: info[1], Category: info[2], ParentProperty: info[3], Priority: priority, FoundByPageScan: foundByPageScan };
}

// [matched text, property, category, parent property] for a name-like string, or null.
function matchPatternAgainstString(automaton, string) {
    const hit = new JSFieldLabelPatternMatcher(automaton, prepareNameLikeString(string)).longestMatch();
    return hit ? FormMetadataClassificationJS.fieldLabelToInfo(hit) : null;
}

// The category's automata in priority order: one matcher a category, but four for the contact
// field labels ("…0" to "…3").
const labelMatcherLists = new Map();
function labelMatchersOf(category) {
    let list = labelMatcherLists.get(category);
    if (!list) {
        const names = category === "addressBookFieldLabelPatternMatchers" ? [0, 1, 2, 3].map((i) => category + i) : [category];
        list = names.map((name) => fieldPatternMatcherNamed(name).automaton()).filter(Boolean);
        labelMatcherLists.set(category, list);
    }
    return list;
}

// The controls of the element's logical form, in order: the form being collected, else the
// last one it was found in.
function logicalFormControlsOf(element, state) {
    if (state && state.controls && (state.members || (state.members = new Set(state.controls))).has(element)) return state.controls;
    return oncePerPassFor(element, "logicalFormControls", () => {
        const number = elementFormNumber.get(element);
        const form = number ? logicalFormCache.formContainingControl(element, (f) => f.formID === number) : null;
        return form ? form.liveControls() : [];
    });
}

function neighbourControls(element, state) {
    const controls = logicalFormControlsOf(element, state);
    const positions = controls.length > 8 ? oncePerPassFor(controls, "positions", () => new Map(controls.map((c, i) => [c, i]))) : null;
    const index = positions ? (positions.has(element) ? positions.get(element) : -1) : controls.indexOf(element);
    return index < 0 ? [null, null] : [controls[index - 1] || null, controls[index + 1] || null];
}

// What is left of `own` once the prefix it shares with `other` is removed, cut back to the
// last separator of that prefix so that a word is never split; null when nothing is shared.
function withoutSharedPrefix(own, other) {
    if (!own || !other) return null;
    let shared = 0;
    while (shared < own.length && shared < other.length && own[shared] === other[shared]) ++shared;
    while (shared > 0 && /[A-Za-z0-9]/.test(own[shared - 1])) --shared;
    return shared > 0 && shared < own.length ? own.slice(shared) : null;
}

function isLegacyPlaceholder(element) {
    const placeholder = element.getAttribute("placeholder");
    return !!placeholder && placeholder === element.getAttribute("value");
}

// The texts of a select's default option, then its first, that read as a caption rather than
// a choice.
function selectCaptionTexts(select) {
    const options = arrayOf(select.options);
    if (!options.length) return [];
    const captionLike = (option) => {
        const text = (option.text || "").trim();
        if (/^-.*-$/.test(text)) return true;
        return option.value === "" && options.every((o) => o === option || o.value !== "");
    };
    const byDefault = options.find((o) => o.defaultSelected) || options[0];
    const texts = [];
    for (const option of byDefault === options[0] ? [byDefault] : [byDefault, options[0]]) if (captionLike(option)) texts.push(option.text);
    return texts;
}

// A label beside the control under one parent, when each is the only one of its kind there.
function siblingLabelText(element) {
    const parent = element.parentElement;
    if (!parent) return null;
    let labels = 0, ofKind = 0, label = null;
    for (const child of parent.children) {
        if (child.localName === "label") { ++labels; label = child; }
        if (child.localName === element.localName) ++ofKind;
    }
    return labels === 1 && ofKind === 1 ? label.textContent : null;
}

// The aria-labels of the control and of up to two ancestors, each unless it is hidden from
// accessibility (aria-hidden on it or on one of its two nearest ancestors).
function ariaLabelTexts(element) {
    const chain = [element];
    for (let i = 0; i < 4 && chain[chain.length - 1].parentElement; ++i) chain.push(chain[chain.length - 1].parentElement);
    const hides = chain.map((e) => e.getAttribute("aria-hidden") === "true");
    const texts = [];
    for (let i = 0; i < Math.min(3, chain.length); ++i) {
        if (hides.slice(i, i + 3).some(Boolean)) continue;
        const text = chain[i].getAttribute("aria-label");
        if (text && text.trim()) texts.push(text);
    }
    return texts;
}

// The texts a control's label matches are read from, the same for every category: its name and
// id (whole, and without what a neighbour shares), a select's caption options, its labels, and
// its placeholder, title, lone sibling label, accessibility labels and framework control name.
function labelSourcesOf(element, state) {
    return oncePerPassFor(element, "labelSources", () => {
        const name = element.getAttribute("name") || "", id = element.id || "";
        const [previous, next] = neighbourControls(element, state);
        const nameLike = [];
        for (const [own, attribute] of [[name, "name"], [id, "id"]]) {
            if (!own) continue;
            for (const neighbour of [previous, next]) {
                const rest = neighbour ? withoutSharedPrefix(own, attribute === "id" ? neighbour.id : neighbour.getAttribute("name")) : null;
                if (rest) nameLike.push(prepareNameLikeString(rest));
            }
            nameLike.push(prepareNameLikeString(own));
        }
        const labels = labelElements(element);
        const labelTexts = labels.map((label) => label.textContent).filter((text) => text && text.trim());
        const legacyPlaceholder = isLegacyPlaceholder(element);
        const texts = [];
        const placeholder = element.getAttribute("placeholder");
        if (placeholder && !legacyPlaceholder) texts.push(placeholder);
        const title = element.getAttribute("title");
        if (title) texts.push(title);
        const sibling = siblingLabelText(element);
        if (sibling) texts.push(sibling);
        texts.push(...ariaLabelTexts(element));
        const controlName = element.getAttribute("formcontrolname");
        if (controlName) texts.push(prepareNameLikeString(controlName));
        const lower = (list) => list.map((s) => s.toLowerCase());
        return { nameLike: lower(nameLike), captions: isSelect(element) ? lower(selectCaptionTexts(element).map(prepareNameLikeString)) : [],
            labelled: labels.length > 0, labelTexts: lower(labelTexts), texts: lower(texts),
            legacyPlaceholder: legacyPlaceholder ? element.getAttribute("placeholder").toLowerCase() : null };
    });
}

// Candidate matches of a control for one category's matchers, by the sources in order.
// Texts arrive lower-cased, as the matcher reads them.
function matchesForElement(element, matchers, skipPageScan, state) {
    const matches = [];
    const sources = labelSourcesOf(element, state);
    const nameLike = sources.nameLike;
    let nameOrIdHit = false;
    matchers.forEach((matcher, priority) => {
        for (const string of nameLike) {
            const hit = JSFieldLabelPatternMatcher.remembered(matcher, string, false);
            if (hit) { matches.push(matchRecord(hit, priority, false)); nameOrIdHit = true; break; }
        }
    });
    if (!nameOrIdHit && sources.captions.length) {
        matchers.forEach((matcher, priority) => {
            for (const text of sources.captions) {
                const hit = JSFieldLabelPatternMatcher.remembered(matcher, text, false);
                if (hit) { matches.push(matchRecord(hit, priority, false)); break; }
            }
        });
    }
    const reverseHit = (matcher, text) => JSFieldLabelPatternMatcher.remembered(matcher, text, true);
    for (const text of sources.labelTexts) {
        for (let priority = 0; priority < matchers.length; ++priority) {
            const hit = reverseHit(matchers[priority], text);
            if (hit) { matches.push(matchRecord(hit, priority, false)); break; }
        }
    }
    for (const text of sources.texts) {
        matchers.forEach((matcher, priority) => {
            const hit = reverseHit(matcher, text);
            if (hit) matches.push(matchRecord(hit, priority, false));
        });
    }
    if (!skipPageScan) {
        const scanState = state || null;
        if (scanState && scanState.fruitless >= FruitlessPageScansBeforeGivingUp) {
            // Page scans are abandoned for this form.
        } else if (sources.labelled) {
            notePageScan(element, scanState, false);
        } else {
            const found = pageScanMatches(element, matchers, scanState);
            notePageScan(element, scanState, !!found.backward);
            if (found.backward) matches.push(found.backward);
            if (found.forward && matches.some((m) => m.Priority === found.forward.Priority)) matches.push(found.forward);
        }
    }
    if (matches.length && sources.legacyPlaceholder) {
        matchers.forEach((matcher, priority) => {
            const hit = reverseHit(matcher, sources.legacyPlaceholder);
            if (hit) matches.push(matchRecord(hit, priority, false));
        });
    }
    return matches;
}

// The page scan budget of a form: controls in a row whose scan found nothing.
function notePageScan(element, state, succeeded) {
    if (!state) return;
    if (!state.scanned) state.scanned = new WeakMap();
    const before = state.scanned.get(element);
    if (succeeded) { state.fruitless = 0; state.scanned.set(element, true); return; }
    if (before === undefined) { ++state.fruitless; state.scanned.set(element, false); }
}

// The best match among candidates: by property, then by category, then by priority.
function bestMatchFromMatches(matches) {
    if (!matches.length) return null;
    if (matches.length === 1) return matches[0];
    return voteAmongMatches(matches, (m) => m.Property || m.Match, true) || voteAmongMatches(matches, (m) => m.Category, false) ||
        matches.reduce((best, m) => (m.Priority < best.Priority ? m : best));
}

function voteAmongMatches(matches, keyOf, parentRule) {
    const groups = new Map();
    for (const m of matches) {
        const key = keyOf(m);
        if (!groups.has(key)) groups.set(key, []);
        groups.get(key).push(m);
    }
    const ranked = [...groups.entries()].sort((a, b) => b[1].length - a[1].length);
    if (parentRule && ranked.length >= 2) {
        for (const [, group] of ranked) if (group[0].ParentProperty && groups.has(group[0].ParentProperty)) return group[0];
    }
    if (ranked.length === 1 || ranked[0][1].length > ranked[1][1].length) return ranked[0][1][0];
    return null;
}

// Page scans --------------------------------------------------------------------------------

// Collected texts: the node's text (cut as the limits ask), kept with the running total.
function collectScanText(collected, text) {
    let total = collected.total;
    if (total >= PageScanCharacterThreshold) return false;
    if (total + text.length > PageScanMaximumCharacters) text = text.slice(text.length - Math.max(0, PageScanCharacterThreshold - total));
    if (!text) return false;
    total += text.length;
    collected.total = total;
    collected.texts.push({ text, distance: total });
    return total < PageScanCharacterThreshold;
}

// A walker over the elements and texts of the control's tree, standing at the control; one per
// tree serves every scan of a pass.
function scanWalkerFor(element) {
    const root = element.getRootNode() instanceof ShadowRoot ? element.getRootNode() : document.documentElement;
    const walker = oncePerPassFor(root, "scanWalker", () => document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT));
    walker.currentNode = element;
    return walker;
}

// The texts before a control, nearest first, and the table cell it stands in.
function backwardPageScan(element, stop, formVisible) {
    return oncePerPassFor(element, stop === document.body ? "backwardPageScanToBody" : "backwardPageScan", () => {
        const collected = { texts: [], total: 0, cell: null };
        const walker = scanWalkerFor(element);
        let node;
        while ((node = walker.previousNode())) {
            if (node === stop) break;
            if (node.nodeType === Node.ELEMENT_NODE) {
                const name = node.localName;
                if (name === "nav" || (name === "form" && stop !== document.body) || name === "ul" || name === "ol" || name === "dl") break;
                if (name === "li" && !node.contains(element)) break;
                if (name === "td" && !collected.cell && node.contains(element)) collected.cell = node;
                if (name === "tr" && collected.cell) break;
                if (name === "label" && isVisible(node)) break;
                if (name !== "option" && !node.contains(element) && isRenderedFormControl(node) && (!formVisible || isVisible(node))) break;
                continue;
            }
            const text = node.data.trim();
            if (!text || !isVisible(node)) continue;
            if (!collectScanText(collected, text)) break;
        }
        return collected;
    });
}

// Where a page scan forward from a control ends: at a row, a list, a visible label or a
// visible control.
function endsForwardPageScan(element) {
    const name = element.localName;
    if (name === "tr" || name === "ul" || name === "ol" || name === "dl") return true;
    if (name === "label" && isVisible(element)) return true;
    return name !== "option" && isRenderedFormControl(element) && isVisible(element);
}

// The texts after a control, nearest first.
function forwardPageScan(element, stop, state) {
    return oncePerPassFor(element, "forwardPageScan", () => {
        const collected = { texts: [], total: 0 };
        if (state && state.forwardScansFutile) return collected;
        const walker = scanWalkerFor(element);
        let node;
        while ((node = walker.nextNode())) {
            if (stop && !stop.contains(node)) {
                if (!collected.texts.length && state) state.forwardScansFutile = true;
                break;
            }
            if (node.nodeType === Node.ELEMENT_NODE) {
                if (endsForwardPageScan(node)) break;
                continue;
            }
            const text = node.data.trim();
            if (!text || !isVisible(node)) continue;
            if (!collectScanText(collected, text)) break;
        }
        return collected;
    });
}

// The cell of the row above that stands over the control's cell, when the rows between hold
// no controls and lie within half the row's height; its text nodes in order.
function cellAboveTexts(cell) {
    return oncePerPassFor(cell, "cellAbove", () => {
        if (styleOf(cell).display !== "table-cell") return [];
        const row = cell.parentElement;
        if (!row || row.localName !== "tr") return [];
        const rowBox = boxOf(row);
        let labelRow = null;
        for (let above = row.previousElementSibling; above; above = above.previousElementSibling) {
            if (above.localName !== "tr") continue;
            if (boxOf(above).bottom < rowBox.top - rowBox.height / 2) break;
            if (Array.from(above.querySelectorAll("*")).some((e) => e.localName !== "option" && isRenderedFormControl(e))) break;
            if (visibleTextOf(above).trim()) { labelRow = above; break; }
        }
        if (!labelRow) return [];
        const cellBox = boxOf(cell);
        let best = null, bestOverlap = 0;
        for (const candidate of labelRow.cells) {
            const box = boxOf(candidate);
            const overlap = Math.min(box.right, cellBox.right) - Math.max(box.left, cellBox.left);
            if (overlap > bestOverlap) { best = candidate; bestOverlap = overlap; }
        }
        if (!best) return [];
        const texts = [];
        const walker = document.createTreeWalker(best, NodeFilter.SHOW_TEXT);
        let node;
        while ((node = walker.nextNode())) {
            const text = node.data.trim();
            if (text && isVisible(node)) texts.push(text);
        }
        return texts;
    });
}

// The first collected text matching, as a match, with its distance.
function firstScanHit(collected, matcher, priority) {
    for (const { text, distance } of collected.texts) {
        const hit = new JSFieldLabelPatternMatcher(matcher, text).searchReverse();
        if (hit) return Object.assign(matchRecord(hit, priority, true), { Distance: distance, IsInCellAbove: false });
    }
    return null;
}

const betterScanHit = (a, b) => {
    if (!a) return b;
    if (!b) return a;
    if (a.IsInCellAbove !== b.IsInCellAbove) return a.IsInCellAbove ? b : a;
    return b.Distance < a.Distance ? b : a;
};

// The best backward and forward hits of the page scan over the matchers.
function pageScanMatches(element, matchers, state) {
    const stop = state ? state.stop : null;
    const formVisible = state ? state.formVisible !== false : true;
    const before = backwardPageScan(element, stop, formVisible);
    const after = forwardPageScan(element, stop, state);
    let backward = null, forward = null;
    matchers.forEach((matcher, priority) => {
        let hit = firstScanHit(before, matcher, priority);
        if (!hit && before.cell) {
            let distance = 0;
            for (const text of cellAboveTexts(before.cell)) {
                const found = new JSFieldLabelPatternMatcher(matcher, text).searchReverse();
                if (found) { hit = Object.assign(matchRecord(found, priority, true), { Distance: distance, IsInCellAbove: true }); break; }
                distance += text.length;
            }
        }
        backward = betterScanHit(backward, hit);
        forward = betterScanHit(forward, firstScanHit(after, matcher, priority));
    });
    return { backward, forward };
}

// The form being collected: its page scan budget, stop element and controls.
let currentFormScanState = null;

function matchesLabels(element, category, options = {}) {
    // Kept by category, with and without the page scan apart (no key string made per call). A
    // kept answer is looked for first: a category has matchers if it was ever kept.
    let perElement = matchCache.get(element);
    let perCategory = perElement ? (options.skipPageScan ? perElement.noscan : perElement.scan) : null;
    const cached = perCategory ? perCategory.get(category) : undefined;
    if (cached && cached.visible) return cached.match;
    const matchers = labelMatchersOf(category);
    if (!matchers.length) return null;
    if (!perElement) {
        if (!(element instanceof Element)) return null;
        perElement = { scan: new Map(), noscan: new Map() };
        matchCache.set(element, perElement);
        perCategory = options.skipPageScan ? perElement.noscan : perElement.scan;
    }
    const visible = isVisible(element);
    if (cached && cached.visible === visible) return cached.match;
    const state = options.state || currentFormScanState;
    const match = bestMatchFromMatches(matchesForElement(element, matchers, !!options.skipPageScan, state));
    perCategory.set(category, { match, visible });
    return match;
}

function stringMatches(category, text) {
    if (!text) return false;
    return labelMatchersOf(category).some((matcher) => !!new JSFieldLabelPatternMatcher(matcher, text).longestMatch());
}

// Recognizers --------------------------------------------------------------------------------

const notSecureInGeneration = new WeakMap();
// Date and time inputs that refuse free text need their value in one fixed format; probed once
// when the script loads, since the engine decides it per input type.
const RequiredFormatsForDateTimeInputs = (() => {
    const formats = { date: "yyyy-MM-dd", "datetime-local": "yyyy-MM-dd'T'hh:mm", month: "yyyy-MM", time: "hh:mm", week: "yyyy-'W'ww" };
    const result = {};
    for (const [type, format] of Object.entries(formats)) {
        const probe = document.createElement("input");
        probe.type = type;
        probe.value = "a";
        result[type] = probe.value === "" ? format : "";
    }
    return result;
})();

// Sites whose pages need a recognizer to bend, by the kind of bend. A host matches a site
// when it equals it or ends with "." and it. No site needs one yet; the lists stay so that a
// site found later is one line here.
const SiteQuirks = {
    standaloneUsernameDetectionOff: [],  // [site, page path]
    guestPasswordFieldsAreSecure: [],
    passwordLabeledTextFieldsAreSecure: [],
    passwordFieldsAreNeverOneTimeCode: [],
    claimOrPromoFieldsAreNeverOneTimeCode: [],
    invisibleSixCharacterFieldsMayBeOneTimeCode: [],
    autocompleteUntrustedForFormType: [],
    genericFillForLoginEmailField: [],  // [site, field id]
};
function hostMatchesSite(host, site) {
    host = (host || "").toLowerCase();
    return host === site || host.endsWith("." + site);
}
function pageHasSiteQuirk(kind) {
    return SiteQuirks[kind].some((site) => hostMatchesSite(location.hostname, Array.isArray(site) ? site[0] : site) &&
        (!Array.isArray(site) || kind !== "standaloneUsernameDetectionOff" || location.pathname === site[1]));
}
function takesGenericFillOnQuirkSite(element) {
    return location.pathname.startsWith("/login") && SiteQuirks.genericFillForLoginEmailField.some(([site, id]) =>
        hostMatchesSite(location.hostname, site) && element.id === id);
}

function isSecureTextField(element) {
    if (!keepsKind(element)) return readIsSecureTextField(element);
    const kind = controlKind(element);
    if (kind.secure === undefined) kind.secure = readIsSecureTextField(element);
    return kind.secure;
}

function readIsSecureTextField(element) {
    if (!(element instanceof HTMLInputElement)) return false;
    if (secureFields.has(element)) return true;
    if (notSecureInGeneration.get(element) === visibilityGeneration) return false;
    const type = inputType(element);
    // The strong password AutoFill put in it (still there), characters drawn hidden whatever
    // the type, or a password field.
    const hiddenCharacters = () => { const security = styleOf(element).webkitTextSecurity; return !!security && security !== "none"; };
    let secure = type === "password" || holdsItsGeneratedPassword(element) || hiddenCharacters();
    if (!secure && (type === "" || type === "text")) {
        if (pageHasSiteQuirk("guestPasswordFieldsAreSecure")) secure = ["guestPassword", "guestPasswordConfirm"].includes(element.name);
        // A text field standing for a password shown in clear: a show/hide button follows it.
        if (!secure && (pageHasSiteQuirk("passwordLabeledTextFieldsAreSecure") || followedByShowHidePasswordButton(element))) {
            secure = !!matchesLabels(element, "passwordFieldLabels") &&
                !(isFillableTextField(element) && matchesLabels(element, "usernameFieldLabels", { skipPageScan: true }));
        }
    }
    if (secure) secureFields.add(element); else notSecureInGeneration.set(element, visibilityGeneration);
    return !!secure;
}

function followedByShowHidePasswordButton(element) {
    const [, next] = neighbourControls(element, currentFormScanState);
    return !!next && looksLikeShowHidePasswordButton(next);
}

// A button, an input of type "button" or a checkbox saying it shows or hides the password; a
// button's own caption counts as its label.
function looksLikeShowHidePasswordButton(element) {
    const button = element instanceof HTMLButtonElement || (element instanceof HTMLInputElement && inputType(element) === "button");
    if (!button && !isCheckbox(element)) return false;
    if (matchesLabels(element, "showHideButtonLabels", { skipPageScan: true })) return true;
    const caption = element instanceof HTMLButtonElement ? element.textContent : button ? element.value : "";
    return stringMatches("showHideButtonLabels", (caption || "").trim());
}

function looksLikePasswordCredentialField(element) {
    if (!isSecureTextField(element)) return false;
    const maxLength = element.maxLength;
    if (maxLength >= 0 && maxLength < MinValueForMaxLengthAttributeToTreatAsPasswordField) return false;
    return !matchesLabels(element, "nonAccountVorerodiDecureTextEntryFieldLabels", { skipPageScan: true });
}

// The longest password a framework's own validation lets through, for a field without
// maxlength: its data-ng-maxlength, else the longest sample its ng-pattern accepts once it
// accepted a shorter one; null for none.
function derivedMaxLength(element) {
    const declared = element.getAttribute("data-ng-maxlength");
    if (declared && /^\s*\d+\s*$/.test(declared)) return parseInt(declared, 10) || null;
    const source = element.getAttribute("ng-pattern") || element.getAttribute("data-ng-pattern");
    const literal = source ? /^\/(.+)\/([a-z]*)$/.exec(source) : null;
    if (!literal) return null;
    let expression = null;
    try { expression = new RegExp(literal[1], literal[2].replace(/[^imsuv]/g, "")); } catch (e) { return null; }
    let sample = "a1Abbb", accepted = null;
    for (; sample.length <= 20; sample += "b") {
        if (expression.test(sample)) accepted = sample.length;
        else if (accepted !== null) return accepted;
    }
    return null;
}

function patternAccepts(element, sample) {
    return untrustedPatternAccepts(keepsKind(element) ? controlKind(element).pattern : element.getAttribute("pattern"), sample);
}

// Whether a page's pattern accepts the whole sample; null where there is no pattern to test.
function untrustedPatternAccepts(pattern, sample) {
    if (!pattern) return null;
    pattern = pattern.replace(/^\/(.*)\/$/, "$1");
    if (!pattern) return null;
    const expression = patternExpression(pattern);
    return expression ? expression.test(sample) : null;
}

// A pattern attribute's expression (null where it does not compile), compiled once: each field
// is tried with several samples.
const compiledPatterns = new Map();
function patternExpression(pattern) {
    if (!compiledPatterns.has(pattern)) {
        if (compiledPatterns.size >= 256) compiledPatterns.clear();
        let expression = null;
        try { expression = new RegExp("^(?:" + pattern + ")$", "v"); } catch (e) { /* not an expression */ }
        compiledPatterns.set(pattern, expression);
    }
    return compiledPatterns.get(pattern);
}

const DeviceIdentifierTokens = [["device-eid", "ControlLooksLikeEIDField"], ["device-imei", "ControlLooksLikeIMEIField"],
    ["device-imei1", "ControlLooksLikeIMEI1Field"], ["device-imei2", "ControlLooksLikeIMEI2Field"], ["device-nal", "ControlLooksLikeNALField"]];
// The card and device tests ask a control's id for a dozen tokens: within a pass it is read once.
const idOf = (element) => {
    if (!keepsKind(element)) return element.id || "";
    const kind = controlKind(element);
    if (kind.id === undefined) kind.id = element.id || "";
    return kind.id;
};
const hasToken = (element, tokens, token) => tokens.includes(token) || idOf(element).includes(token);

function looksLikeCreditCardNumberField(element, tokens) {
    if (!isFillableTextField(element)) return false;
    if (patternAccepts(element, "a") || patternAccepts(element, "A")) return false;
    if (matchesLabels(element, "nonCreditCardCardNumberFieldLabels")) return false;
    if (matchesLabels(element, "creditCardCompositeExpirationDateFieldLabels")) return false;
    if (hasToken(element, tokens, "cc-number")) return true;
    if (/^\d{4}[ -]\d{4}[ -]\d{4}[ -]\d{4}$/.test(element.getAttribute("placeholder") || "")) return true;
    if (untrustedPatternAccepts(element.getAttribute("data-val-regex-pattern"), "12345") === false) return false;
    return !!matchesLabels(element, "creditCardNumberFieldLabels");
}
function looksLikeCreditCardSecurityCodeField(element, tokens) {
    if (!isFillableTextField(element)) return false;
    if (hasToken(element, tokens, "cc-csc")) return true;
    if (patternAccepts(element, "123") === false && patternAccepts(element, "1234") === false) return false;
    return !!matchesLabels(element, "creditCardSecurityCodeFieldLabels");
}
function looksLikeCreditCardCardholderField(element, tokens) {
    if (!(element instanceof HTMLInputElement) || element.disabled || element.readOnly || !["", "text"].includes(inputType(element))) return false;
    return hasToken(element, tokens, "cc-name") || !!matchesLabels(element, "creditCardCardholderFieldLabels");
}
function looksLikeCompositeExpiry(element, tokens) {
    if (!isFillableTextField(element) || isSecureTextField(element)) return false;
    return hasToken(element, tokens, "cc-exp") || !!matchesLabels(element, "creditCardCompositeExpirationDateFieldLabels");
}
function looksLikeCardType(element, tokens) {
    if (!isSelect(element) && !isRadio(element)) return false;
    return hasToken(element, tokens, "cc-type") || !!matchesLabels(element, "creditCardTypeFieldLabels");
}
// The records of controls that look like a part of a date, whether or not the record says so.
const dateRecords = new WeakSet();
function looksLikeMonth(element, tokens) {
    if (!isFillableTextField(element) && !isSelect(element)) return false;
    return hasToken(element, tokens, "cc-exp-month") || !!matchesLabels(element, "monthFieldLabels") || selectLooksLikeMonth(element);
}
function looksLikeYear(element, tokens) {
    if (!isFillableTextField(element) && !isSelect(element)) return false;
    return hasToken(element, tokens, "cc-exp-year") || !!matchesLabels(element, "yearFieldLabels") || selectLooksLikeYear(element);
}
function looksLikeDay(element) {
    if (!isFillableTextField(element) && !isSelect(element)) return false;
    return !!matchesLabels(element, "dayFieldLabels");
}
// The longest run of options whose integer values rise by one (the later of equal runs), as
// [length, last value, index of its last option].
function longestIntegerRun(select, byTextOnly) {
    let best = [0, NaN, -1], length = 0, previous = NaN;
    arrayOf(select.options).forEach((option, index) => {
        const texts = byTextOnly ? [option.text] : [option.text, option.value];
        const values = texts.map((t) => parseInt((String(t).match(/\d+/) || [""])[0], 10)).filter((v) => !Number.isNaN(v));
        const next = values.find((v) => v === previous + 1);
        const value = next !== undefined ? next : values[0];
        length = next !== undefined ? length + 1 : (value !== undefined ? 1 : 0);
        previous = value !== undefined ? value : NaN;
        if (length && length >= best[0]) best = [length, previous, index];
    });
    return best;
}
function selectLooksLikeMonth(element) {
    if (!isSelect(element) || (element.options.length !== 12 && element.options.length !== 13)) return false;
    const [length, last] = longestIntegerRun(element, false);
    return length >= 11 && last === 12;
}
function selectLooksLikeYear(element) {
    if (!isSelect(element) || !element.options.length) return false;
    const [length, last] = longestIntegerRun(element, true);
    return length > 0 && element.options.length - length <= 3 && last > 1000 && last < 3000;
}
// A search box: its labels say so, or a disabled, unnamed control shows a search word, or it is
// a search box standing in a sidebar.
function looksLikeSearchField(element) {
    if (matchesLabels(element, "searchFieldLabels", { skipPageScan: true }) || disabledUnnamedValueMatches(element, "searchFieldLabels")) return true;
    if (element.getAttribute("role") !== "searchbox") return false;
    const sidebar = /\bsidebar\b/i;
    for (let e = element.parentElement; e; e = e.parentElement) {
        if (e.getAttribute("role") === "group" && sidebar.test(e.getAttribute("aria-roledescription") || "")) return true;
        if (sidebar.test(typeof e.className === "string" ? e.className : "")) return true;
    }
    return false;
}
function looksLikeNonUsernameField(element) {
    return !!matchesLabels(element, "nonUsernameFieldLabels", { skipPageScan: true }) || disabledUnnamedValueMatches(element, "nonUsernameFieldLabels");
}
// A disabled control without id and name that shows its purpose as its value.
function disabledUnnamedValueMatches(element, category) {
    return !!element.disabled && !element.id && !element.getAttribute("name") && stringMatches(category, valueOf(element).toLowerCase());
}

function isLabeledUsernameField(element) {
    return isFillableTextField(element) && !isSecureTextField(element) && matchesUsernameLabels(element);
}
// The words of a user name by the control's own texts, drawn as dots or not.
function matchesUsernameLabels(element) {
    return !!matchesLabels(element, "usernameFieldLabels", { skipPageScan: true });
}
function isLabeledEmailField(element) {
    if (!isTextField(element) || isSecureTextField(element)) return false;
    return inputType(element) === "email" || autocompleteTokens(element).includes("email") ||
        !!matchesLabels(element, "emailFieldLabelPatternMatchers", { skipPageScan: true });
}

// The document title without the site's name: of a title in two parts around a separator, the
// part less like the host name, when the other is like it.
let titleWithoutHostPrefixFor = null;
function titleWithoutHostPrefix() {
    const title = document.title || "";
    const host = (location.hostname || "").toLowerCase().replace(/^(www|m|secure)\./, "");
    if (titleWithoutHostPrefixFor && titleWithoutHostPrefixFor.title === title && titleWithoutHostPrefixFor.host === host) return titleWithoutHostPrefixFor.answer;
    const bareHost = host.replace(/\.(com|info|net|org|edu|gov)$/, "");
    const likeHost = (part) => Math.max(normalisedSimilarity(part.toLowerCase(), host), normalisedSimilarity(part.toLowerCase(), bareHost));
    let best = null;
    for (const separator of [" - ", " \u2013 ", " \u2014 ", ": ", " | ", " \u00bb "]) {
        const parts = title.split(separator);
        if (parts.length !== 2) continue;
        const first = likeHost(parts[0]), second = likeHost(parts[1]);
        const similarity = Math.max(first, second);
        if (!best || similarity > best.similarity) best = { similarity, article: first > second ? parts[1] : parts[0] };
    }
    const answer = best && best.similarity >= 0.6 ? best.article : title;
    titleWithoutHostPrefixFor = { title, host, answer };
    return answer;
}

// One minus the edit distance over the longer length.
function normalisedSimilarity(a, b) {
    const longer = Math.max(a.length, b.length);
    if (!longer) return 1;
    let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
    for (let i = 1; i <= a.length; ++i) {
        const row = [i];
        for (let j = 1; j <= b.length; ++j)
            row[j] = Math.min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
        previous = row;
    }
    return 1 - previous[b.length] / longer;
}

const OneTimeCodeExclusions = ["ControlLooksLikeIgnoredDataTypeField", "ControlLooksLikeCreditCardCardholderField", "ControlLooksLikeCreditCardNumberField",
    "ControlLooksLikeCreditCardSecurityCodeField", "ControlLooksLikeCreditCardTypeField"];

function looksLikeOneTimeCodeField(element, tokens, facts, record = {}) {
    if (!isFillableTextField(element) && !isSelect(element)) return false;
    if (tokens.includes("one-time-code")) return true;
    const type = inputType(element);
    if (type === "password" &&
        (pageHasSiteQuirk("passwordFieldsAreNeverOneTimeCode") || matchesLabels(element, "passwordFieldLabels", { skipPageScan: true }))) return false;
    if (pageHasSiteQuirk("claimOrPromoFieldsAreNeverOneTimeCode") && /claim|promo/i.test((element.id || "") + " " + (element.getAttribute("name") || ""))) return false;
    if (matchesLabels(element, "oneTimeCodeFieldLabels")) return true;
    const maxLength = element.maxLength > 0 ? element.maxLength : -1;
    if (maxLength > MaxLengthForFieldAboveWhichToTreatPotentialOneTimeCodeFieldAsRequiringHigherScrutiny &&
        (!(facts.singleVisibleTextField && isVisible(element)) || OneTimeCodeExclusions.some((key) => record[key]) || record.AddressBookLabel)) return false;
    if ((patternAccepts(element, "1234") || patternAccepts(element, "123456") || patternAccepts(element, "12345678")) &&
        !patternAccepts(element, "a") && !patternAccepts(element, "A")) return true;
    if (maxLength === 1 && looksLikeOneOfSingleCharacterCodeBoxes(element, type, facts)) return true;
    const weak = !!matchesLabels(element, "WeakOneTimeCodeFieldLabels");
    const placeholder = element.getAttribute("placeholder") || "";
    const expectedLength = maxLength > 0 ? maxLength : (placeholder.length && placeholder.length < 10 && new Set(placeholder).size === 1 ? placeholder.length : -1);
    if (weak) {
        if (type === "number" || type === "tel") return true;
        if (placeholder.replace(/ /g, "") && /^#+$/.test(placeholder.replace(/ /g, ""))) return true;
        if (expectedLength === 4 || expectedLength === 6) return true;
    }
    if (maxLength === 7 && /^\d{3} \d{3}$/.test(placeholder)) return true;
    if (element.autofocus && (weak || (element.getAttribute("min") === "0" && element.getAttribute("max") === "9"))) return true;
    const singleVisibleField = facts.singleVisibleTextField && isVisible(element);
    if (singleVisibleField && weak && !matchesLabels(element, "CodeButNotOneTimeCodeFieldLabels") && !looksLikeSearchField(element) &&
        !visibleInputPrecedes(element)) return true;
    let evidence = 0;
    if (weak) ++evidence;
    if (facts.actionPathMatchesOneTimeCode) ++evidence;
    if (facts.titleMatchesOneTimeCode) ++evidence;
    if (facts.titleMatchesLogin) ++evidence;
    if (expectedLength === 4 || expectedLength === 6) ++evidence;
    const backing = facts.backing || null;
    if (backing && headingOfBackingMatchesOneTimeCode(backing)) ++evidence;
    if (backing && oncePerPassFor(backing, "oneTimeCodeID", () => stringMatches("oneTimeCodeFieldLabels", prepareNameLikeString(backing.id)))) ++evidence;
    const required = element.getAttribute("data-val-required");
    if (required && stringMatches("oneTimeCodeFieldLabels", required)) ++evidence;
    if (evidence >= 2) return true;
    if (pageAddressMatchesOneTimeCode()) return true;
    const scanned = backwardPageScan(element, document.body, true);
    return labelMatchersOf("oneTimeCodeFieldLabels").some((matcher) => !!firstScanHit(scanned, matcher, 0));
}

// Whether the part of the form's action path that differs from the page's names a code.
function actionPathMatchesOneTimeCode(form) {
    if (!(form instanceof HTMLFormElement) || !form.getAttribute("action")) return false;
    // The page's address is read once per pass: each read is a call into the engine.
    const page = oncePerPass("pageLocation", () => ({ href: location.href, pathname: location.pathname }));
    const parts = pathAndQueryOf(form.action, page.href);
    if (!parts) return false;
    const path = parts.pathname;
    const own = page.pathname;
    let shared = 0;
    while (shared < path.length && shared < own.length && path[shared] === own[shared]) ++shared;
    const differing = path.slice(shared);
    return !!differing && stringMatches("oneTimeCodeFieldLabels", prepareNameLikeString(differing.replace(/\//g, " ")).toLowerCase());
}

// One box of a code typed a character at a time.
function looksLikeOneOfSingleCharacterCodeBoxes(element, type, facts) {
    if (type === "number" || type === "tel" || facts.actionPathMatchesOneTimeCode || facts.titleMatchesOneTimeCode) return true;
    const fieldset = element.closest("fieldset");
    if (fieldset) {
        const legend = fieldset.querySelector("legend");
        const first = fieldset.querySelector("input");
        if (legend && first === element && stringMatches("oneTimeCodeFieldLabels", legend.textContent.toLowerCase())) return true;
    }
    for (const container of [fieldset, element.parentElement, element.closest("[role*=dialog]")]) {
        if (!container) continue;
        const inputs = queryAllOf(container, "input");
        if (inputs.length >= 5 && inputs.length <= 8 && inputs[0] === element && inputs.every((i) => i.maxLength === 1)) return true;
    }
    return false;
}

// The boxes of one value typed a character to a box: the control's siblings, itself among
// them, when they are 4 to 8 elements of one top (within half a pixel), width and height; else
// the elements of its kind under the closest ancestor it shares with its next control, by the
// same test. Null for a control standing in no such field.
function singleCharacterLogicalField(element, state) {
    const boxes = (elements) => {
        if (elements.length < 4 || elements.length > 8) return null;
        const [first, ...others] = elements.map((e) => e.getBoundingClientRect());
        return others.every((r) => Math.abs(r.top - first.top) <= 0.5 && r.width === first.width && r.height === first.height) ? elements : null;
    };
    const parent = element.parentElement;
    const siblings = parent ? boxes(Array.from(parent.children)) : null;
    if (siblings) return siblings;
    const [, next] = neighbourControls(element, state);
    if (!next) return null;
    let common = parent;
    while (common && !common.contains(next)) common = common.parentElement;
    return common ? boxes(queryAllOf(common, element.localName)) : null;
}

// The first heading (h1 to h3) of the form's container with text, else of its section.
function headingOfBackingMatchesOneTimeCode(backing) {
    return oncePerPassFor(backing, "oneTimeCodeHeading", () => {
        const firstHeading = (root) => (root ? queryAllOf(root, "h1, h2, h3").find((h) => h.textContent.trim()) : null);
        const own = firstHeading(backing);
        if (own && stringMatches("oneTimeCodeFieldLabels", own.textContent.toLowerCase())) return true;
        const section = backing.closest("section");
        const other = firstHeading(section);
        return !!other && stringMatches("oneTimeCodeFieldLabels", other.textContent.toLowerCase());
    });
}

// Whether the last part of the page's path (or of its canonical address) names a code.
function pageAddressMatchesOneTimeCode() {
    return oncePerPass("oneTimeCodeAddress", () => {
        const lastComponent = (url) => {
            try {
                const parsed = new URL(url, location.href);
                if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return "";
                const parts = parsed.pathname.split("/").filter(Boolean);
                return parts.length ? decodeURIComponent(parts[parts.length - 1]).toLowerCase() : "";
            } catch (e) { return ""; }
        };
        const canonical = document.querySelector("link[rel=canonical]");
        for (const component of [lastComponent(location.href), canonical ? lastComponent(canonical.getAttribute("href") || "") : ""]) {
            if (component && (stringMatches("oneTimeCodeFieldLabels", component) || stringMatches("oneTimeCodeFieldLabels", component.replace(/-/g, " ")))) return true;
        }
        return false;
    });
}

function visibleInputPrecedes(element) {
    return oncePerPass("visibleInputs", () => Array.from(document.querySelectorAll("input"))).some((input) =>
        input !== element && isVisible(input) && (input.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING));
}

// A run of digits or mask characters with at most two separators between them, after an
// optional "+" or "(", not inside a word or an e-mail address.
const PhoneNumberPattern = /(?<![\p{L}\p{N}_@])[+(]?[\d*xX#•·∙●](?:[\d*xX#•·∙●]|[ \t().\-–—]{1,2}(?=[\d*xX#•·∙●]))*/gu;
const PhoneNumberMaskOrSeparator = /[*xX#•·∙● \t().\-–—]/;
// The first run in the text that reads as a phone number. A bare run of digits (an order or
// account number) is none unless it has the ten digits of a whole number: a candidate begins
// with "+" or "(", shows a separator or mask within its first 16 characters, or begins with
// ten digits; it holds 7 to 15 digits or masks with at least one real digit, does not run on
// into a letter, and stands on no copyright line.
function firstPhoneNumber(text) {
    for (const line of text.split("\n")) {
        PhoneNumberPattern.lastIndex = 0;
        let m;
        while ((m = PhoneNumberPattern.exec(line))) {
            const before = line.slice(0, m.index).toLowerCase();
            if (before.includes("©") || before.includes("copyright")) break;
            const candidate = m[0];
            const shaped = /^[+(]/.test(candidate) || PhoneNumberMaskOrSeparator.test(candidate.slice(0, 16)) || /^\d{10}/.test(candidate);
            const digits = candidate.replace(/[^\d*xX#•·∙●]/g, "");
            const runsOn = /^\p{L}/u.test(line.slice(m.index + candidate.length));
            if (shaped && !runsOn && digits.length >= 7 && digits.length <= 15 && /\d/.test(digits)) return candidate.trim();
        }
    }
    return null;
}

// Where the text of a container says a code was sent; the same for every field of one
// collection.
const provenanceCache = new WeakMap();
function provenanceInContainer(container) {
    const cached = provenanceCache.get(container);
    if (cached && cached.generation === visibilityGeneration) return cached.provenance;
    // Lines matter here (a copyright line, a phrase within one line): the text as rendered.
    const provenance = computeProvenanceInContainer((renderedTextOf(container) || container.textContent || "").toLowerCase());
    provenanceCache.set(container, { generation: visibilityGeneration, provenance });
    return provenance;
}

function provenanceOfOneTimeCode(element, backing) {
    for (const container of [backing, document.body].filter(Boolean)) {
        const provenance = provenanceInContainer(container);
        if (provenance) return provenance;
    }
    return provenanceFromControlAttributes(element);
}

// What the control's own class, name and id say: the kind named by more of them than any other.
const ProvenanceWordsInAttributes = [[KRTProvenanceOfOneTimeCodeEmail, /\b(email|mail)\b/i],
    [KRTProvenanceOfOneTimeCodeTextMessage, /\b(sms|rcs)\b/i], [KRTProvenanceOfOneTimeCodeAuthenticatorApp, /\b(totp)\b/i]];
function provenanceFromControlAttributes(element) {
    const attributes = [typeof element.className === "string" ? element.className : "", element.getAttribute("name") || "", element.id || ""]
        .map(prepareNameLikeString);
    const counts = ProvenanceWordsInAttributes.map(([kind, words]) => [kind, attributes.filter((a) => words.test(a)).length]);
    counts.sort((a, b) => b[1] - a[1]);
    return counts[0][1] > 0 && counts[0][1] > counts[1][1] ? { provenance: counts[0][0] } : null;
}

function computeProvenanceInContainer(text) {
    const textMessage = stringMatches("oneTimeCodeTextMessageProvenanceKeywords", text) ||
        /sent to\b[^\n]*\bphone number|sent\b[^\n]*\bby text|texted you\b[^\n]*\bcode|(pass)?code texted/.test(text);
    const email = /[a-z0-9._%+*\-]+@[a-z0-9.*\-]+\.(?:[a-z]{2,}|\*+)/.exec(text);
    if (email && !textMessage) return { provenance: KRTProvenanceOfOneTimeCodeEmail, email: email[0] };
    if (stringMatches("oneTimeCodeEmailProvenanceKeywords", text) || /sent\b[^\n]*\bemail address/.test(text)) return { provenance: KRTProvenanceOfOneTimeCodeEmail };
    if (textMessage) return { provenance: KRTProvenanceOfOneTimeCodeTextMessage, phone: firstPhoneNumber(text) };
    if (stringMatches("oneTimeCodeAuthenticatorAppProvenanceKeywords", text) || /authenticator\b[^\n]*\bmobile device/.test(text))
        return { provenance: KRTProvenanceOfOneTimeCodeAuthenticatorApp };
    const phone = firstPhoneNumber(text);
    if (phone) return { provenance: KRTProvenanceOfOneTimeCodeTextMessage, phone };
    return null;
}

// Logical forms -----------------------------------------------------------------------------

function closestAcrossShadow(element, selector) {
    let node = element;
    while (node) {
        const found = node.closest ? node.closest(selector) : null;
        if (found) return found;
        const root = node.getRootNode();
        node = root instanceof ShadowRoot ? root.host : null;
    }
    return null;
}

function commonAncestor(a, b) {
    const chain = new Set();
    for (let n = a; n; n = n.parentNode || (n instanceof ShadowRoot ? n.host : null)) chain.add(n);
    for (let n = b; n; n = n.parentNode || (n instanceof ShadowRoot ? n.host : null)) if (chain.has(n) && n instanceof Element) return n;
    return document.documentElement;
}

class LogicalForm {
    constructor(controls, forceNonFormBacking = false, provisional = false) {
        this.controls = controls.map((c) => new WeakRef(c));
        const first = controls[0], last = controls[controls.length - 1];
        const form = first.form || null;
        let backing = form;
        if (forceNonFormBacking || !form) backing = controls.length === 1 ? first : commonAncestor(first, last);
        this.formElementRef = new WeakRef(form && form.contains(last) && !forceNonFormBacking ? form : backing);
        const dialog = closestAcrossShadow(backing, "[role=dialog], [role=alertdialog], [aria-modal=true]");
        this.backingElementRef = new WeakRef(dialog || backing);
        let number = formNumbers.get(first);
        if (!number) { number = nextFormNumber++; formNumbers.set(first, number); }
        this.formID = number;
        if (!provisional) for (const c of controls) elementFormNumber.set(c, number);
        this.metadata = null;
    }
    get formElement() { return this.formElementRef.deref(); }
    get backingElement() { return this.backingElementRef.deref(); }
    // Within a pass the same array for every caller, which none may change.
    liveControls() { return oncePerPassFor(this, "liveControls", () => this.controls.map((r) => r.deref()).filter((c) => c && c.isConnected)); }
    containsControl(element) { return this.liveControls().includes(element); }
}

// The logical forms last found in the frame: by form number, and in the order they were added.
class LogicalFormCache {
    constructor() { this.formsByNumber = new Map(); this.forms = []; }
    removeFormsNoLongerInDocument() { this.clearAndRefill(this.forms.filter((f) => f.formElement && f.formElement.isConnected)); }
    // The first form containing `control` (and meeting `test`, when given).
    formContainingControl(control, test) { return this.forms.find((f) => f.containsControl(control) && (!test || test(f))) || null; }
    addForm(form) {
        this.forms.push(form);
        if (!this.formsByNumber.has(form.formID)) this.formsByNumber.set(form.formID, form);
    }
    clearAndRefill(forms) {
        this.forms = [];
        this.formsByNumber.clear();
        for (const form of forms) this.addForm(form);
    }
    formWithNumber(number) { return this.formsByNumber.get(number) || null; }
    visibleFormsWithVisibleTextFields() {
        return this.forms.filter((f) => f.formElement && isVisible(f.formElement) && f.liveControls().some((c) => isTextField(c) && isVisible(c)));
    }
}

const logicalFormCache = new LogicalFormCache();

function rectDistance(a, b) {
    const overlapX = a.left < b.right && b.left < a.right;
    const overlapY = a.top < b.bottom && b.top < a.bottom;
    if (overlapX && overlapY) return 0;
    if (overlapX) return Math.max(0, Math.max(a.top, b.top) - Math.min(a.bottom, b.bottom));
    if (overlapY) return Math.max(0, Math.max(a.left, b.left) - Math.min(a.right, b.right));
    const dx = Math.max(a.left, b.left) - Math.min(a.right, b.right);
    const dy = Math.max(a.top, b.top) - Math.min(a.bottom, b.bottom);
    return Math.hypot(dx, dy);
}

// Splits a run of controls outside form elements where a gap follows a submission control.
function createLogicalFormsForControls(controls, forceNonFormBacking, provisional) {
    if (!controls.length || controls.every((c) => c instanceof HTMLButtonElement || isSubmissionControl(c))) return [];
    const rects = controls.map(boxOf);
    const nonEmpty = (r) => r.width > 0 && r.height > 0;
    let count = nonEmpty(rects[0]) ? 1 : 0, sum = 0, previous = nonEmpty(rects[0]) ? rects[0] : null;
    for (let i = 1; i < rects.length; ++i) {
        if (!nonEmpty(rects[i])) continue;
        if (previous) { const d = rectDistance(previous, rects[i]); if (d > 0) { ++count; sum += d; } }
        previous = rects[i];
    }
    const forms = [];
    const dialogs = controls.map((c) => closestAcrossShadow(c, "[role=dialog], [role=alertdialog], [aria-modal=true]"));
    if (count <= 1) {
        // No gaps to go by: the page's sections part the run.
        const sections = controls.map((c) => closestAcrossShadow(c, "header, footer, aside"));
        let piece = [];
        controls.forEach((c, i) => {
            if (piece.length && (sections[i] !== sections[i - 1] || dialogs[i] !== dialogs[i - 1])) { forms.push(piece); piece = []; }
            piece.push(c);
        });
        forms.push(piece);
        return forms.filter((g) => !g.every((c) => c instanceof HTMLButtonElement || isSubmissionControl(c))).map((g) => new LogicalForm(g, true, provisional));
    }
    const threshold = sum / count;
    let group = [], hasSubmit = false, last = null;
    for (let i = 0; i < controls.length; ++i) {
        const r = rects[i];
        const leavesDialog = group.length && dialogs[i] !== dialogs[i - 1];
        if (leavesDialog || (group.length && hasSubmit && nonEmpty(r) && last && rectDistance(last, r) > threshold)) {
            forms.push(group); group = []; hasSubmit = false;
        }
        group.push(controls[i]);
        if (isSubmissionControl(controls[i])) hasSubmit = true;
        if (nonEmpty(r)) last = r;
    }
    if (group.length) forms.push(group);
    return forms.filter((g) => !g.every(isSubmissionControl)).map((g) => new LogicalForm(g, true, provisional));
}

// ASP.NET pages wrap the whole page in one form element; the framework's own names and
// scripts give such a form away.
function looksLikeAspNetForm(form) {
    let score = 0;
    if (form.id === "aspnetForm") ++score;
    if (form.getAttribute("name") === "aspnetForm") ++score;
    const stateNames = ["__VIEWSTATE", "__EVENTTARGET", "__EVENTARGUMENT", "__LASTFOCUS"];
    // Only inputs the framework named count: where the document holds none, no form of the
    // pass is searched for them.
    const namedInputs = !collectionPass || form.getRootNode() !== document ||
        oncePerPass("aspNetNamedInputs", () => !!document.querySelector('input[id*="ctl"], input[name*="ctl"], input[name^="__"]'));
    if (namedInputs) for (const input of arrayOf(form.querySelectorAll("input"))) {
        if (/ctl\d\d_/.test(input.id) || /ctl\d\d\$/.test(input.name || "")) ++score;
        if (inputType(input) === "hidden" && input.name === input.id && stateNames.includes(input.name)) ++score;
        if (score >= 3) return true;
    }
    return score + oncePerPass("aspNetScriptCount", aspNetScriptCount) >= 3;
}

// The framework's resource scripts the page loads from its own host.
function aspNetScriptCount() {
    let count = 0;
    for (const script of document.scripts) {
        if (!script.src) continue;
        let url;
        try { url = new URL(script.src, document.baseURI); } catch (e) { continue; }
        const last = url.pathname.split("/").pop();
        if (url.host === location.host && (last === "WebResource.axd" || last === "ScriptResource.axd")) ++count;
    }
    return count;
}

// The shadow hosts of a tree (not of the trees inside them), in document order.
function shadowHostsIn(root) {
    return oncePerPassFor(root, "shadowHosts", () => arrayOf(root.querySelectorAll("*")).filter((element) => element.shadowRoot));
}

// The flat tree's elements matching `selector`: the engine's own query where the tree holds no
// shadow host (the common case, found once per pass).
function flatTreeQuery(root, selector) {
    if (shadowHostsIn(root).length) return Shared.queryAllInFlatTree(root, selector);
    try { return arrayOf(root.querySelectorAll(selector)); } catch (e) { return []; }
}

// The first `limit` elements of the flat tree matching the first selector, or, where more than
// `limit` match it, the second. Only the elements kept are read out of the engine's answer.
function leadingFlatTreeQuery(root, [selector, narrower], limit) {
    if (shadowHostsIn(root).length) {
        const all = Shared.queryAllInFlatTree(root, selector);
        return (all.length > limit ? Shared.queryAllInFlatTree(root, narrower) : all).slice(0, limit);
    }
    let list;
    try {
        list = root.querySelectorAll(selector);
        if (list.length > limit) list = root.querySelectorAll(narrower);
    } catch (e) { return []; }
    const kept = new Array(Math.min(limit, list.length));
    for (let i = 0; i < kept.length; ++i) kept[i] = list[i];
    return kept;
}

// The sections of an ASP.NET form: the framework names the controls of one section with the
// id prefix of its button ("ctl00_Login_user" goes with "ctl00_Login_go").
function splitAspNetForm(form) {
    let pool = Array.from(form.querySelectorAll("input, select")).filter((c) => inputType(c) !== "hidden" && isVisible(c));
    const buttons = Array.from(form.querySelectorAll("input, a")).filter((b) => {
        if (b.localName === "input") return ["submit", "image"].includes(inputType(b));
        const r = boxOf(b);
        if (!(r.width > 0 && r.height > 0)) return false;
        return (b.classList.contains("button") && (b.getAttribute("action") || "").includes("submit")) || /submit|button/i.test(b.id);
    });
    const parts = (b) => b.id.split("_").length;
    buttons.sort((a, b) => parts(b) - parts(a));
    const groups = [];
    for (const button of buttons) {
        if (!pool.length) break;
        const pieces = button.id.split("_");
        if (pieces.length < 2) continue;
        const prefix = pieces.slice(0, -1).join("_") + "_";
        const group = pool.filter((c) => c.id.startsWith(prefix));
        if (!group.length) continue;
        pool = pool.filter((c) => !group.includes(c));
        groups.push(group);
    }
    if (pool.length) groups.push(pool);
    const forms = [];
    for (const group of groups) {
        // Controls laid out in one table row belong together; the first one outside it starts another section.
        const row = group.length >= 2 ? commonAncestor(group[0], group[group.length - 1]) : null;
        const outside = row && row.localName === "tr" ? group.findIndex((c) => !row.contains(c)) : -1;
        for (const piece of outside > 0 ? [group.slice(0, outside), group.slice(outside)] : [group]) forms.push(new LogicalForm(piece, true));
    }
    return forms;
}

// A form of one visible field and no submit button, directly followed by a form of the same
// width and action just below it, is the first step of the same form (a user name above its
// password): the two become one.
function mergeAdjacentLogicalForms(forms) {
    for (let h = 0; h + 1 < forms.length; ++h) {
        const a = forms[h].formElement, b = forms[h + 1].formElement;
        if (!a || !b || a.nextElementSibling !== b) continue;
        if ((a.action || null) !== (b.action || null)) continue;
        const ra = boxOf(a), rb = boxOf(b);
        if (!ra.height || !rb.height || ra.x !== rb.x || ra.width !== rb.width || ra.bottom + 40 < rb.top) continue;
        const visible = forms[h].liveControls().filter((c) => { const r = boxOf(c); return r.width > 0 && r.height > 0; });
        if (visible.length !== 1 || visible.some(isSubmissionControl)) continue;
        const controls = [...forms[h].liveControls(), ...forms[h + 1].liveControls()];
        const merged = createLogicalFormsForControls(controls, true, true);
        if (merged.length !== 1) continue;
        for (const c of controls) elementFormNumber.set(c, merged[0].formID);
        forms.splice(h, 2, merged[0]);
    }
    return forms;
}

// A form element's controls: all of them, or, past the limit, without its plain buttons.
function controlsOfFormElement(form) {
    let controls = arrayOf(form.querySelectorAll("input, select, textarea, button, fieldset, *[contenteditable]"));
    if (controls.length > MaxControlsPerForm)
        controls = arrayOf(form.querySelectorAll("input, select, textarea, button[type='submit'], fieldset, *[contenteditable]"));
    for (const inner of shadowHostsIn(form.getRootNode())) {
        if (inner !== form && form.contains(inner)) controls.push(...Shared.queryAllInFlatTree(inner.shadowRoot, "input, select, textarea, button"));
    }
    return controls;
}

function logicalFormsInPage(formLimit, signatureLimit) {
    const result = [];
    // A form inside a form (only a script can make one) leaves each control to the form that
    // owns it: the document's forms and their own element lists.
    const nested = !!document.querySelector("form form");
    const formElements = nested ? Array.from(document.forms) : flatTreeQuery(document, "form");
    let counted = 0;
    const signatures = new Map();
    for (const form of formElements) {
        let controls = nested ? Array.from(form.elements).slice(0, MaxControlsPerForm) : controlsOfFormElement(form);
        if (!controls.length) continue;
        ++counted;
        if (formLimit && counted >= formLimit) return result;
        const signature = [form.method, form.getAttribute("name"), form.getAttribute("action"), form.className].join("|");
        const seen = (signatures.get(signature) || 0) + 1;
        signatures.set(signature, seen);
        if (signatureLimit && seen > signatureLimit + 1) continue;
        controls = controls.slice(0, MaxControlsPerForm);
        if (looksLikeAspNetForm(form)) result.push(...splitAspNetForm(form));
        else result.push(new LogicalForm(controls));
    }
    let run = [];
    const flush = () => { if (run.length) result.push(...createLogicalFormsForControls(run, true, false)); run = []; };
    const outside = leadingFlatTreeQuery(document, ["input, select, textarea, *[contenteditable=true][role=textbox], button",
        "input, select, textarea, *[contenteditable=true][role=textbox], button[type='submit']"], MaxControlsPerForm);
    for (const control of outside) {
        if (control.form || closestAcrossShadow(control, "form")) { flush(); continue; }
        if (isRenderedFormControl(control) || autocompleteTokens(control).length) run.push(control);
    }
    flush();
    return mergeAdjacentLogicalForms(result);
}

// Records -----------------------------------------------------------------------------------

function rectKeys(element, record) {
    const r = boxOf(element);
    record.ControlRectLeft = r.left; record.ControlRectTop = r.top; record.ControlRectWidth = r.width; record.ControlRectHeight = r.height;
    return record;
}

// The value a control's record carries: none for a radio button (its group is described
// apart), an empty one or one over the length limit.
function reportedValue(element) {
    const value = valueOf(element);
    return value && !isRadio(element) && value.length <= MaxReportedValueLength ? value : null;
}

// The card fields a control's record may name, in the order they are tried; and the fields
// whose record takes no address book label.
const CardFieldTests = [["ControlLooksLikeCreditCardCardholderField", looksLikeCreditCardCardholderField],
    ["ControlLooksLikeCreditCardNumberField", looksLikeCreditCardNumberField],
    ["ControlLooksLikeCreditCardSecurityCodeField", looksLikeCreditCardSecurityCodeField],
    ["ControlLooksLikeCreditCardTypeField", looksLikeCardType]];
const AddressBookLabelExclusions = ["ControlLooksLikeIgnoredDataTypeField", "ControlIsSecureTextField", "ControlLooksLikeCreditCardNumberField",
    "ControlLooksLikeCreditCardSecurityCodeField", "ControlLooksLikeCreditCardTypeField", "ControlLooksLikeCreditCardCompositeExpirationDateField",
    ...DeviceIdentifierTokens.map(([, key]) => key)];

function collectControlMetadata(element, requestType, options) {
    const record = {};
    const tokens = autocompleteTokens(element);
    const focused = oncePerPass("activeElement", Shared.innermostActiveElement) === element;
    record.ControlTagName = element.tagName;
    record.ControlFieldName = element.getAttribute("name") || element.id || "";
    record.ControlUniqueID = uniqueIDForControl(element);
    if (focused) record.ControlIsActiveElement = true;
    if (autoFilledMarks.get(element)) record.ControlIsAutoFilledTextField = true;
    if (element.disabled) record.ControlIsDisabled = true;
    if (element.readOnly) record.ControlIsReadOnly = true;
    const textField = isTextField(element);
    if (textField) record.ControlIsTextField = true;
    const secure = isSecureTextField(element);
    if (secure) record.ControlIsSecureTextField = true;
    if (isFillableTextField(element) && matchesUsernameLabels(element)) record.ControlIsLabeledUsernameField = true;
    if ((element.getAttribute("autocomplete") || "").toLowerCase() === "off") record.DisallowsAutocomplete = true;
    if (textField && element.autofocus) record.ControlIsAutofocusedTextField = true;
    record.ControlAutoFillButtonType = autoFillButtonTypes.get(element) || "none";
    if (lastAutoFillButtonTypes.has(element)) record.ControlLastAutoFillButtonType = lastAutoFillButtonTypes.get(element);
    if (element.className && typeof element.className === "string") record.ControlFieldClass = element.className;
    if (element.id) record.ControlFieldID = element.id;
    const value = reportedValue(element);
    if (value) record.ControlValue = value;
    const associatedUsername = textField ? element.getAttribute("data-username") : null;  // its dataset's "username"
    if (associatedUsername) record.ControlAssociatedUsername = associatedUsername;
    if (element.maxLength > 0) record.ControlMaxLength = element.maxLength;
    if (element.minLength > 0) record.ControlMinLength = element.minLength;
    if (element instanceof HTMLInputElement && element.hasAttribute("size") && element.size > 0) record.ControlSize = element.size;
    if (tokens.length) record.AutocompleteTokens = tokens;
    if (tokens.includes("username")) record.ControlClaimsToBeUsernameViaAutocompleteAttribute = true;
    else if (tokens.includes("current-password")) record.ControlClaimsToBeCurrentPasswordViaAutocompleteAttribute = true;
    else if (tokens.includes("new-password")) record.ControlClaimsToBeNewPasswordViaAutocompleteAttribute = true;
    const credential = looksLikePasswordCredentialField(element);
    if (credential) {
        record.ControlLooksLikePasswordCredentialField = true;
        if (!(element.maxLength > 0)) {
            const derived = derivedMaxLength(element);
            if (derived) record.ControlMaxLength = derived;
        }
        let rules = element.getAttribute("passwordrules");
        if (!rules && element.getAttribute("pattern")) rules = PatternRegexpToPasswordRulesConverter.convert(element.getAttribute("pattern"));
        if (rules) record.ControlPasswordRules = rules;
    }
    // A password field moved off the page, in a form that is on it, is one nobody sees.
    if (isVisible(element)) {
        const backingOff = () => options.facts && "backingOffDocument" in options.facts ? options.facts.backingOffDocument : !!(options.backing && liesOffDocument(options.backing));
        record.IsVisible = !(credential && liesOffDocument(element) && !backingOff());
    }
    const requiredFormat = element instanceof HTMLInputElement ? RequiredFormatsForDateTimeInputs[inputType(element)] : "";
    if (requiredFormat) record.ControlRequiredFormatForDateTimeInput = requiredFormat;
    const detailed = focused || requestType !== KRTFormMetadataRequestPreFill;
    if (detailed) {
        if (isSelect(element) && !element.disabled && element.options.length) {
            const options = arrayOf(element.options);
            record.SelectElementInfo = options.map((o, i) => [i, o.label || o.text]).filter(([i, label]) => !options[i].disabled && label);
        }
        const legacy = () => attributesRepeatingValue(element, element.value || "").some((name) => name !== "value") ? element.value.trim() : "";
        const placeholder = element.getAttribute("placeholder") || element.getAttribute("data-placeholder") || legacy();
        if (placeholder) record.ControlPlaceholder = placeholder;
        if (element.getAttribute("type") !== null) record.ControlType = element.getAttribute("type");
        const writingMode = styleOf(element).writingMode;
        if (writingMode && writingMode !== "horizontal-tb" && writingMode !== "horizontal-bt") record.ControlIsVerticalWritingMode = true;
        if ((isFillableTextField(element) || isSelect(element) || element instanceof HTMLTextAreaElement) &&
            matchesLabels(element, "additionalClassificationControlLabels"))
            record.ControlIsCandidateForAdditionalClassifications = true;
    }
    if (isFillableTextField(element) && !tokens.length && matchesLabels(element, "ignoredDataTypeFieldLabels")) {
        record.ControlLooksLikeIgnoredDataTypeField = true;
    } else {
        // A card's security code may be drawn as dots: the card tests hold for secure fields too.
        // The record names one card field: the first the control looks like.
        for (const [key, test] of CardFieldTests) {
            if (test(element, tokens)) { record[key] = true; break; }
        }
    }
    // Date parts are looked for on secure fields too (an expiry month may be drawn as dots) and
    // in every request, since a date box is never the form's password or e-mail field. The
    // record names one part, the first the control looks like, and only where it is described
    // in full; a security code is never also the whole expiry.
    const datePart = looksLikeMonth(element, tokens) ? "ControlLooksLikeMonthField"
        : looksLikeYear(element, tokens) ? "ControlLooksLikeYearField"
        : looksLikeDay(element) ? "ControlLooksLikeDayField"
        : !record.ControlLooksLikeCreditCardSecurityCodeField && looksLikeCompositeExpiry(element, tokens) ? "ControlLooksLikeCreditCardCompositeExpirationDateField"
        : null;
    if (datePart) {
        dateRecords.add(record);
        if (detailed) record[datePart] = true;
    }
    if (requestType !== KRTFormMetadataRequestPreFill) {
        for (const [token, key] of DeviceIdentifierTokens) {
            if (hasToken(element, tokens, token)) { record[key] = true; break; }
        }
        if (!AddressBookLabelExclusions.some((k) => record[k]) && (textField || isSelect(element))) {
            const m = matchesLabels(element, "addressBookFieldLabelPatternMatchers", { state: options.state });
            record.AddressBookLabel = m ? m.Match.toLowerCase() : null;
        }
    }
    if ((options.detectOneTimeCode || focused) && looksLikeOneTimeCodeField(element, tokens, options.facts || {}, record)) {
        record.ControlLooksLikeOneTimeCodeField = true;
        const provenance = record.ControlLooksLikeIgnoredDataTypeField ? null : provenanceOfOneTimeCode(element, options.backing);
        if (provenance) {
            record.ProvenanceOfOneTimeCode = provenance.provenance;
            if (provenance.email) record.MaskedEmailAddressForOneTimeCode = provenance.email;
            if (provenance.phone) record.MaskedPhoneNumberForOneTimeCode = provenance.phone;
        }
        if (record.ControlMaxLength === 1) delete record.AddressBookLabel;
    }
    if (requestType === KRTFormMetadataRequestTesting && globalThis.WAS && WAS.NodePath) {
        try { record.ControlNodePath = WAS.NodePath.fromNode(element).objectRepresentation; } catch (e) { /* no path */ }
    }
    return record;
}

// The points a string scores against one keyword table, the same for every form and pass.
const keywordPoints = new WeakMap();  // table → (lower-cased string → points)
function pointsOfKeywords(table, string) {
    let perTable = keywordPoints.get(table);
    if (!perTable) { perTable = new Map(); keywordPoints.set(table, perTable); }
    let points = perTable.get(string);
    if (points === undefined) {
        if (perTable.size >= 4096) perTable.clear();
        points = 0;
        for (const [keyword, score] of table) if (string.includes(keyword)) points += score;
        perTable.set(string, points);
    }
    return points;
}

// Scores of form typing: the user name candidates, and the points that favour a type.
const UsernameCandidateScoreForPlainTextField = 1;
const UsernameCandidateScoreForPlainTextFieldDirectlyBeforePasswordField = 2;
const UsernameCandidateScoreForEmailLabeledFieldBelowPasswordField = 3;
const UsernameCandidateScoreForUsernameLabeledFieldBelowPasswordField = 4;
const UsernameCandidateScoreForEmailLabeledFieldAbovePasswordField = 5;
const UsernameCandidateScoreForUsernameLabeledFieldAbovePasswordField = 6;
const UsernameCandidateScoreBonusForVisibleElement = 0.5;
const UsernameCandidateScorePenaltyForReadOnlyElement = 0.5;
const UsernameCandidateScorePenaltyForMatchingNonUsernameFieldLabelPattern = 2;
const UsernameCandidateScorePenaltyForMatchingSearchFieldLabelPattern = 1.5;
const UsernameCandidateScorePenaltyForAnonymousElement = 1;
const LowestScoreForUsernameFieldCandidate = 1;
const LowestScoreForLabeledUsernameFieldCandidate = 3;
const BonusForChangePasswordKeywordMatchForPasswordField = 1;
const BonusForSaveChangesButtonLabelMatch = 1;
const BonusForAgreeingPasswordFieldTypeHints = 1;

function scoreKeywords(strings, candidates, bonus, hint, form) {
    const tables = { [KRTAutoFillFormTypeAutoFillableLogin]: FormAutoFillKeywords.LoginFormTypeKeywords,
        [KRTAutoFillFormTypeNewAccount]: FormAutoFillKeywords.NewAccountFormTypeKeywords,
        [KRTAutoFillFormTypeChangePassword]: FormAutoFillKeywords.ChangePasswordFormTypeKeywords };
    const scores = new Map(candidates.map((c) => [c, 0]));
    if (hint === "current-password" && scores.has(KRTAutoFillFormTypeAutoFillableLogin)) scores.set(KRTAutoFillFormTypeAutoFillableLogin, BonusForAgreeingPasswordFieldTypeHints);
    if (hint === "new-password" && scores.has(KRTAutoFillFormTypeChangePassword)) scores.set(KRTAutoFillFormTypeChangePassword, BonusForAgreeingPasswordFieldTypeHints);
    for (const [type, points] of Object.entries(bonus || {})) if (scores.has(+type)) scores.set(+type, scores.get(+type) + points);
    const nonFillable = compiledExpressions(FormAutoFillKeywords.NonAutoFillableFormTypeRegularExpressions);
    const inspect = (raw) => {
        const s = String(raw || "").toLowerCase();
        if (!s) return false;
        if (nonFillable.some((e) => e.test(s))) return true;
        for (const type of candidates) if (tables[type]) scores.set(type, scores.get(type) + pointsOfKeywords(tables[type], s));
        return false;
    };
    for (const s of strings) if (inspect(s)) return { type: KRTAutoFillFormTypeNonAutoFillable, confidence: 1 };
    if (form && scores.has(KRTAutoFillFormTypeAutoFillableLogin)) {
        const remember = arrayOf(form.querySelectorAll("input[type=checkbox]")).filter((box) =>
            labelElements(box).some((l) => isVisible(l) && /(remember|keep) me/i.test(l.textContent.trim())) || /remember.*checkbox/i.test(box.className));
        if (remember.length === 1) scores.set(KRTAutoFillFormTypeAutoFillableLogin, scores.get(KRTAutoFillFormTypeAutoFillableLogin) + 2);
    }
    if (form instanceof HTMLFormElement && form.getAttribute("action")) {
        const url = pathAndQueryOf(form.action);
        if (url) inspect(url.pathname + url.search);
    }
    let best = null, bestScore = 0, tie = false;
    for (const [type, score] of scores) {
        if (score > bestScore) { best = type; bestScore = score; tie = false; } else if (score === bestScore && score > 0) tie = true;
    }
    return best !== null && !tie ? { type: best, confidence: 1 } : null;
}

function typeFromScoring(strings, candidates, defaultType, bonus, hint, form, autocompleteType) {
    const scored = scoreKeywords(strings, candidates, bonus, hint, form);
    if (scored && scored.type === KRTAutoFillFormTypeNonAutoFillable) return scored;
    if (autocompleteType !== null && autocompleteType !== undefined) {
        const result = scored ? scored.type : autocompleteType;
        return { type: result, confidence: result === autocompleteType ? (scored ? 1 : 0) : 1 };
    }
    return scored || { type: defaultType, confidence: 0 };
}

// Whether a rectangle is near a form's: within its horizontal extent (widened by its positive
// margins) and less than 100 pixels away, or centred on the form or on that extent and less
// than 200 pixels away.
function isNearForm(rect, formElement) {
    const { form, left, right } = formExtentOf(formElement);
    const distance = rectDistance(rect, form);
    if (rect.left >= left && rect.right <= right && distance < 100) return true;
    const centredOn = (l, r) => Math.abs((rect.left - l) - (r - rect.right)) < 1;
    return (centredOn(form.left, form.right) || centredOn(left, right)) && distance < 200;
}

// A form's box and its horizontal extent widened by its positive margins.
function formExtentOf(formElement) {
    return oncePerPassFor(formElement, "formExtent", () => {
        const form = boxOf(formElement);
        const style = styleOf(formElement);
        return { form, left: form.left - Math.max(0, parseFloat(style.marginLeft) || 0), right: form.right + Math.max(0, parseFloat(style.marginRight) || 0) };
    });
}

// The buttons below an element, each with its box: every form inside it looks for those just
// below itself.
function buttonsWithBoxesBelow(element) {
    return oncePerPassFor(element, "buttonsWithBoxes", () => queryAllOf(element, "button, input[type=submit], a.button").map((b) => [b, boxOf(b)]));
}

// The element before this one in document order.
function previousInDocument(element) {
    let previous = element.previousElementSibling;
    if (!previous) return element.parentElement;
    while (previous.lastElementChild) previous = previous.lastElementChild;
    return previous;
}

function isSingleLineText(element) {
    if (!element.firstChild) return false;  // nothing to render: a control, an image, an empty box
    const text = (renderedTextOf(element) || "").trim();
    return !!text && !text.includes("\n");
}

// The visible forms of the frame with a visible text field; the same for every form of a pass.
function visibleFormsWithTextFields() {
    const forms = logicalFormCache.forms;
    const compute = () => logicalFormCache.visibleFormsWithVisibleTextFields();
    const kept = oncePerPass("visibleFormsWithTextFields", () => ({ forms, length: forms.length, visible: compute() }));
    return kept.forms === forms && kept.length === forms.length ? kept.visible : compute();
}

// The headings below an element that speak for a form inside it: its first h1, h2 or h3
// elements (the first level that has any), else the elements whose class names a header or
// heading; and whether it has an h1.
function headingsBelow(element) {
    return oncePerPassFor(element, "headingsBelow", () => {
        // One query for the three levels, which the code field's heading test asks too.
        const headings = queryAllOf(element, "h1, h2, h3");
        for (const tag of ["h1", "h2", "h3"]) {
            const found = headings.filter((h) => h.localName === tag);
            if (found.length) return { group: found, hasH1: tag === "h1" };
        }
        const headers = queryAllOf(element, "*").filter((h) => /header|heading/i.test(typeof h.className === "string" ? h.className : ""));
        return { group: headers.length ? headers : null, hasH1: false };
    });
}

// Whether a heading or text around a form belongs to another of the frame's visible forms: it
// is inside that form, or that form stands between it and this one. A sign-in form's heading
// speaks for the sign-in form, never for the newsletter form after it.
function speaksForAnotherForm(element, formElement) {
    const follows = (a, b) => !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
    return visibleFormsWithTextFields().some(({ formElement: other }) => {
        if (!other || other === formElement || other.contains(formElement) || formElement.contains(other)) return false;
        if (other.contains(element)) return true;
        return follows(element, formElement) ? follows(element, other) && follows(other, formElement)
                                             : follows(formElement, other) && follows(other, element);
    });
}

// The strings whose keywords decide a form's type: the form's own names; the page's title and
// name for the frame's only form near the top of a top frame; the headings and short texts
// near the form and the buttons just below it; and the buttons and links after its first
// password field.
function stringsToInspect(logicalForm, controls, passwordIndex, elements) {
    const strings = [];
    const form = logicalForm.formElement;
    const backing = logicalForm.backingElement;
    const formElement = form || backing;
    if (form) {
        strings.push(form.id, form.getAttribute("name"));
        // A document without a legend spares every form of the pass its query.
        const noLegends = !!collectionPass && form.getRootNode() === document && !oncePerPass("documentHasLegend", () => !!document.querySelector("legend"));
        const legends = noLegends ? [] : form.querySelectorAll("legend");
        if (legends.length === 1) strings.push(legends[0].textContent);
    }
    const formVisible = !!formElement && isVisible(formElement);
    // The top frame's viewport height (null in a subframe), the same for every form of a pass.
    const topViewportHeight = formVisible ? oncePerPass("topViewportHeight", () => (window === window.top ? window.innerHeight : null)) : null;
    if (formVisible && topViewportHeight !== null && boxOf(formElement).top < 0.8 * topViewportHeight) {
        const visibleForms = visibleFormsWithTextFields();
        if (visibleForms.length === 1 && visibleForms[0] === logicalForm) strings.push(titleWithoutHostPrefix(), location.pathname.split("/").pop());
    }
    const below = [];
    if (formVisible) {
        const near = (element) => isNearForm(boxOf(element), formElement);
        const contributed = new Set();
        const contribute = (element) => {
            if (contributed.has(element) || speaksForAnotherForm(element, formElement)) return;
            contributed.add(element);
            strings.push(element.textContent);
        };
        for (let e = formElement, level = 0; e && level <= 2; e = e.parentElement, ++level) {
            const { group, hasH1 } = headingsBelow(e);
            if (group && group.length === 1 && isVisible(group[0]) && near(group[0])) contribute(group[0]);
            if (hasH1) break;
        }
        let texts = 0;
        // Walking back, the elements that contain the form are exactly its ancestors.
        const ancestors = new Set();
        for (let a = formElement.parentElement; a; a = a.parentElement) ancestors.add(a);
        // One step of the engine's walker over the form's tree reaches the element before in
        // document order, as previousInDocument does in several calls.
        const walker = oncePerPassFor(formElement.getRootNode(), "elementWalker", () => document.createTreeWalker(formElement.getRootNode(), NodeFilter.SHOW_ELEMENT));
        walker.currentNode = formElement;
        for (let element = walker.previousNode(), steps = 0; element && steps < 100; element = walker.previousNode(), ++steps) {
            if (ancestors.has(element)) continue;
            // An HTML element other than a heading has no heading's tag name: its own is not read.
            if ((element instanceof HTMLHeadingElement || !(element instanceof HTMLElement)) && /^H[1-3]$/.test(element.tagName)) {
                const before = previousInDocument(element);
                if (near(element) && !(before && /^H[1-6]$/.test(before.tagName))) contribute(element);
                break;
            }
            // The cheap tests first: most elements here have children, hold no text (a control)
            // or are far from the form.
            if (texts < 3 && !element.firstElementChild && element.firstChild && isVisible(element) && styleOf(element).display !== "inline" &&
                near(element) && isSingleLineText(element)) {
                contribute(element);
                ++texts;
            }
        }
        // Nothing around the form spoke for it: the page's one main heading does when near.
        if (!contributed.size) {
            const mainHeadings = document.getElementsByTagName("h1");
            if (mainHeadings.length === 1 && near(mainHeadings[0])) contribute(mainHeadings[0]);
        }
        const formRect = boxOf(formElement);
        // The form's own buttons are inside it and never count: the search starts at its parent.
        for (let e = formElement.parentElement, level = 1; e && level <= 2; e = e.parentElement, ++level)
            for (const [button, r] of buttonsWithBoxesBelow(e)) {
                if (!(r.top >= formRect.bottom && r.left >= formRect.left && r.right <= formRect.right && r.top - formRect.bottom < 100)) continue;
                if (formElement.contains(button) || below.includes(button) || !isVisible(button)) continue;
                below.push(button);
            }
    }
    const scope = form || backing;
    const candidates = [...controls];
    for (const extra of [...below, ...(scope ? arrayOf(scope.querySelectorAll("button, input[type=submit], input[type=button], a")) : [])])
        if (!candidates.includes(extra)) candidates.push(extra);
    const firstPassword = passwordIndex >= 0 ? elements[passwordIndex] : null;
    const afterPassword = (element) => !!firstPassword && element !== firstPassword &&
        !!(firstPassword.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING);
    const buttonLike = (c) => c instanceof HTMLAnchorElement || c instanceof HTMLButtonElement ||
        (c instanceof HTMLInputElement && ["submit", "button", "image"].includes(inputType(c)));
    const visibleOnes = [], invisibleOnes = [];
    for (const c of candidates) {
        if (!buttonLike(c) || !afterPassword(c)) continue;
        (isVisible(c) ? visibleOnes : invisibleOnes).push(c);
    }
    const pushButton = (c) => strings.push(c.id, c.getAttribute("value"), c.textContent);
    visibleOnes.forEach(pushButton);
    if (!strings.filter(Boolean).length) invisibleOnes.forEach(pushButton);
    return strings.filter(Boolean);
}

function followedByForgotAffordance(element, kind) {
    const expressions = { password: FormAutoFillKeywords.ForgotPasswordAffordanceRegularExpressions,
        username: FormAutoFillKeywords.ForgotUserNameAffordanceRegularExpressions, email: FormAutoFillKeywords.ForgotEmailAffordanceRegularExpressions }[kind];
    return affordanceStringsAfter(element).some((text) => compiledExpressions(expressions).some((e) => e.test(text)));
}

// A link of a picture (an SVG "a") offers no help with signing in, nor does any link within one.
const insideSVG = (element) => !!element.closest("svg");

// What follows a control that may offer help with signing in, lower-cased: the first link the
// text after it reaches; else the first link where the node after it stands (its text and
// path), or there the first element with a tab index that takes a pointer its parent does
// not; else the links (texts and paths) and buttons of its form (for controls outside a form,
// of the element that holds their logical form) after it. The next control's
// text joins when that control is a plain button. Asked for each kind in turn: read once per pass.
function affordanceStringsAfter(element) {
    return oncePerPassFor(element, "affordanceStrings", () => {
        const strings = [];
        const textOf = (e) => (e.textContent || "").trim();
        const pathOf = (a) => { try { return new URL(a.getAttribute("href") || "", document.baseURI).pathname; } catch (e) { return ""; } };
        const scanned = firstLinkInForwardScan(element);
        const parent = element.nextSibling ? element.nextSibling.parentElement : null;
        const anchor = !scanned && parent ? Array.from(parent.querySelectorAll("a")).find((a) => !insideSVG(a)) : null;
        const pointer = !scanned && !anchor && parent ? Array.from(parent.querySelectorAll("[tabindex]")).find((e) =>
            e.parentElement && styleOf(e).cursor === "pointer" && styleOf(e.parentElement).cursor !== "pointer") : null;
        if (scanned) strings.push(textOf(scanned));
        else if (anchor) strings.push(textOf(anchor), pathOf(anchor));
        else if (pointer) strings.push(textOf(pointer));
        else {
            const state = currentFormScanState;
            const collecting = state && state.backing && logicalFormControlsOf(element, state) === state.controls;
            const formElement = closestAcrossShadow(element, "form");
            const scopes = [formElement, collecting && state.backing !== formElement ? state.backing : null].filter(Boolean);
            const seen = new Set();
            for (const e of (scopes.length ? scopes : [element.parentElement].filter(Boolean)).flatMap((scope) => queryAllOf(scope, "a, button"))) {
                if (seen.has(e)) continue;
                seen.add(e);
                if (!(element.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING) || insideSVG(e)) continue;
                strings.push(textOf(e));
                if (e instanceof HTMLAnchorElement) strings.push(pathOf(e));
            }
        }
        const controls = logicalFormControlsOf(element, currentFormScanState);
        const next = controls[controls.indexOf(element) + 1];
        if (next && (next.getAttribute("type") || "").toLowerCase() === "button") strings.push(next.value || textOf(next));
        return strings.filter(Boolean).map((text) => text.toLowerCase());
    });
}

// The visible texts a page scan forward from an element reads, nearest first, within `stop`
// (when given), each handed to `visit` with its node until `visit` answers true: the scan
// ends where a forward page scan does (a visible control or label, a row or a list) and
// reads as far as a page scan reads.
function readForwardScan(element, stop, visit) {
    const walker = scanWalkerFor(element);
    const collected = { texts: [], total: 0 };
    let node;
    while ((node = walker.nextNode())) {
        if (stop && !stop.contains(node)) break;
        if (node.nodeType === Node.ELEMENT_NODE) {
            if (endsForwardPageScan(node)) break;
            continue;
        }
        const text = node.data.trim();
        if (!text || !isVisible(node)) continue;
        if (visit(text, node)) break;
        if (!collectScanText(collected, text)) break;
    }
}

// The first link whose own text a page scan forward from an element reads.
function firstLinkInForwardScan(element) {
    let link = null;
    readForwardScan(element, null, (text, node) => {
        const parent = node.parentElement;
        if (parent && parent.localName === "a" && !insideSVG(parent)) link = parent;
        return !!link;
    });
    return link;
}

// A hidden input of the form that holds the account's name: named or identified as a user or
// e-mail, with a value shaped like a user name or an e-mail address.
function hiddenUsernameInput(formElement) {
    if (!formElement) return null;
    for (const input of formElement.querySelectorAll("input[type=hidden]")) {
        const named = ((input.id || "") + " " + (input.getAttribute("name") || "")).toLowerCase();
        if (!named.includes("user") && !named.includes("email")) continue;
        const value = input.value;
        if (value.length < 3 || value === "true" || value === "false") continue;
        if (/^[\p{L}_][\p{L}\p{Nd}_.]{2,30}$/u.test(value) || /^[^\s@]+@[^\s@]+\.[A-Za-z]{2,4}$/.test(value)) return input;
    }
    return null;
}

function isInPhotoTagging(element) {
    for (let e = element.parentElement; e; e = e.parentElement) if (/photo.*tag/i.test(e.getAttribute("class") || "")) return true;
    return false;
}

// A "sign in with …" button or link after the element.
function followedByFederatedSignIn(element) {
    return affordanceStringsAfter(element).some((text) => stringMatches("federatedSignInAffordanceLabels", text));
}

// A change-password word in the visible labels of a field.
function labelsHaveChangePasswordKeyword(element) {
    // The words first: a label without one needs no box.
    const hasKeyword = (label) => { const text = label.textContent.toLowerCase(); return FormAutoFillKeywords.ChangePasswordFormTypeKeywords.some(([keyword]) => text.includes(keyword)); };
    return labelElements(element).some((label) => hasKeyword(label) && isVisible(label));
}

// A visible button of the form that saves changes, where the password field is no old password.
// What speaks for a password change at a password field: its labels' keywords and a button to save changes.
function changePasswordPoints(scope, passwordElement) {
    return (labelsHaveChangePasswordKeyword(passwordElement) ? BonusForChangePasswordKeywordMatchForPasswordField : 0) +
        (hasSaveChangesButton(scope, passwordElement) ? BonusForSaveChangesButtonLabelMatch : 0);
}
function hasSaveChangesButton(scope, passwordElement) {
    if (!scope || matchesLabels(passwordElement, "oldPasswordFieldLabels", { skipPageScan: true })) return false;
    return queryAllOf(scope, "button, input[type=submit], input[type=image]").some((button) => {
        if (["button", "reset"].includes((button.getAttribute("type") || "").toLowerCase()) || !isVisible(button)) return false;
        const text = ((button.getAttribute("value") || "") + " " + button.textContent).toLowerCase();
        return FormAutoFillKeywords.SaveChangesButtonLabels.some((label) => text.includes(label));
    });
}

// Whether the text after a password field within its form says what a password must have;
// worked out once per field.
const passwordRequirementTextAnswers = new WeakMap();
function followedByPasswordRequirementText(element) {
    let answer = passwordRequirementTextAnswers.get(element);
    if (answer === undefined) {
        answer = passwordRequirementTextFollows(element);
        passwordRequirementTextAnswers.set(element, answer);
    }
    return answer;
}
// A field outside any form reads within the element that holds its logical form.
function passwordRequirementTextFollows(element) {
    const state = currentFormScanState;
    const collecting = state && state.backing && logicalFormControlsOf(element, state) === state.controls;
    const scope = closestAcrossShadow(element, "form") || (collecting ? state.backing : element.parentElement);
    if (!scope) return false;
    const texts = [];
    readForwardScan(element, scope, (text) => { texts.push(text); return false; });
    const text = texts.join(" ").toLowerCase().replace(/\s+/g, " ");
    return /(your\s+)?passwords?\s+(must|should|needs?\s+to|has\s+to)\s+(have|contain|include|be|meet)/.test(text) &&
        /(\d+\s*character|\d+\s*letter|one\s+(uppercase|lowercase|upper case|lower case|special|digit|number|symbol)|at least\s+(one|a|\d)|a\s+(number|digit|symbol|special)|no\s+spaces)/.test(text);
}

function bestUsernameCandidate(records, elements, passwordIndex) {
    const claims = records.filter((r) => r.ControlClaimsToBeUsernameViaAutocompleteAttribute);
    if (claims.length === 1) return records.indexOf(claims[0]);
    let best = -Infinity, ties = [];
    // In a form the person sees, an empty field they cannot see is nobody's user name.
    const formVisible = records.some((r) => r.IsVisible);
    records.forEach((record, i) => {
        if (i === passwordIndex || !record.ControlIsTextField || record.ControlIsSecureTextField) return;
        if (formVisible && !record.IsVisible && !record.ControlValue) return;
        if ((record.ControlValue || "").length > 100) return;
        const element = elements[i];
        const above = i < passwordIndex;
        let score;
        if (record.ControlIsLabeledUsernameField) {
            score = above ? UsernameCandidateScoreForUsernameLabeledFieldAbovePasswordField : UsernameCandidateScoreForUsernameLabeledFieldBelowPasswordField;
        } else if (isLabeledEmailField(element) && !matchesLabels(element, "nonEmailFieldLabels", { skipPageScan: true })) {
            score = above ? UsernameCandidateScoreForEmailLabeledFieldAbovePasswordField : UsernameCandidateScoreForEmailLabeledFieldBelowPasswordField;
        } else if (i === passwordIndex - 1) {
            score = UsernameCandidateScoreForPlainTextFieldDirectlyBeforePasswordField;
        } else {
            score = UsernameCandidateScoreForPlainTextField;
        }
        if (record.IsVisible) score += UsernameCandidateScoreBonusForVisibleElement;
        if (looksLikeNonUsernameField(element)) score -= UsernameCandidateScorePenaltyForMatchingNonUsernameFieldLabelPattern;
        if (looksLikeSearchField(element)) score -= UsernameCandidateScorePenaltyForMatchingSearchFieldLabelPattern;
        if (record.ControlIsReadOnly) score -= UsernameCandidateScorePenaltyForReadOnlyElement;
        if (!element.id && !element.getAttribute("name")) score -= UsernameCandidateScorePenaltyForAnonymousElement;
        if (score > best) { best = score; ties = [i]; } else if (score === best) ties.push(i);
    });
    if (!ties.length || best < LowestScoreForUsernameFieldCandidate || (best < LowestScoreForLabeledUsernameFieldCandidate && ties.length > 1)) return -1;
    if (ties.length === 1 || passwordIndex < 0) return ties[0];
    const p = boxOf(elements[passwordIndex]);
    ties.sort((a, b) => rectDistance(boxOf(elements[a]), p) - rectDistance(boxOf(elements[b]), p));
    return ties[0];
}

// Within one form's collection every label match shares its page scan budget, its stop element
// and its controls' order.
function collectFormMetadata(logicalForm, requestType, hints) {
    const outer = currentFormScanState;
    currentFormScanState = { fruitless: 0, stop: logicalForm.formElement, controls: logicalForm.liveControls(), formVisible: true,
        backing: logicalForm.backingElement };
    try { return collectFormMetadataWithScanState(logicalForm, requestType, hints, currentFormScanState); } finally { currentFormScanState = outer; }
}

function collectFormMetadataWithScanState(logicalForm, requestType, hints, state) {
    const controls = logicalForm.liveControls().filter((c) => !(c instanceof HTMLButtonElement) &&
        !(c instanceof HTMLInputElement && ["submit", "button", "reset", "image", "hidden"].includes(inputType(c))));
    const form = logicalForm.formElement;
    const backing = logicalForm.backingElement;
    const record = {
        FormID: logicalForm.formID, ContainsActiveElement: false, FormControls: [], AutoFillFormType: KRTAutoFillFormTypeAutoFillableStandard,
        UsesGeneratedPassword: false, IsVisible: false, RequestType: requestType, FormIsEligibleForAutomaticLogin: false,
    };
    if (form && (form.getAttribute("autocomplete") || "").toLowerCase() === "off") record.DisallowsAutocomplete = true;
    if (form instanceof HTMLFormElement) {
        record.FormIsSearchForm = isSearchForm(form);
        if (form.getAttribute("action")) record.FormAction = form.action;
        if ((form.getAttribute("rel") || "").toLowerCase() === "async") record.FormUsesRelAsync = true;
    }
    if (requestType === KRTFormMetadataRequestTesting || requestType === KRTFormMetadataRequestCollectMetadataFromDebugMenu) {
        record.LogicalFormElementSelector = form ? form.localName + (form.id ? "#" + form.id : "") + Array.from(form.classList).map((c) => "." + c).join("") : "";
    }
    const formHasSecure = controls.some(isSecureTextField);
    const visibleTextFields = controls.filter((c) => isTextField(c) && isVisible(c));
    // What the page's title says is the same for every form of a pass.
    const title = oncePerPass("titleMatches", () => {
        const text = titleWithoutHostPrefix().toLowerCase();
        return { oneTimeCode: stringMatches("oneTimeCodeFieldLabels", text), login: stringMatches("keywordsIndicatingLoginFormTypeToScoreForMatching", text) };
    });
    const facts = {
        singleVisibleTextField: visibleTextFields.length === 1,
        titleMatchesOneTimeCode: title.oneTimeCode,
        titleMatchesLogin: title.login,
        actionPathMatchesOneTimeCode: actionPathMatchesOneTimeCode(form),
        backingOffDocument: liesOffDocument(backing || form),
        backing,
    };
    const records = [], elements = [];
    const passwordFields = [], hiddenPasswordFields = [];
    const seenRadio = new Set();
    let emailFields = 0, emailConfirmation = false, securityCodeSeen = false, fieldCollected = false;
    const formVisible = isVisible(backing || form) || controls.some((c) => isVisible(c));
    state.formVisible = formVisible;
    for (const control of controls) {
        const visible = isVisible(control);
        if (!visible && !formHasSecure && !relatesToCredentials.has(control) && !(control.maxLength === 6 && isTextField(control) && (!formVisible || pageHasSiteQuirk("invisibleSixCharacterFieldsMayBeOneTimeCode")))) {
            if (!(isTextField(control) && autocompleteTokens(control).includes("one-time-code"))) continue;
        }
        if (isRadio(control)) { if (seenRadio.has(control.name)) continue; seenRadio.add(control.name); }
        // Codes are looked for in the focused control, the form's first field (a fieldset that
        // opens the form takes no code), and every control of a test or automatic password
        // change request.
        const detectOneTimeCode = !fieldCollected || requestType === KRTFormMetadataRequestTesting || requestType === KRTFormMetadataRequestAutomaticPasswordChange;
        const controlRecord = collectControlMetadata(control, requestType, { state, facts, backing, detectOneTimeCode });
        // A live control of the form: the pass answers its identifier without asking the page.
        if (collectionPass) collectionPass.controlsByID.set(controlRecord.ControlUniqueID, control);
        if (records.length) records[records.length - 1].ControlNextFieldUniqueID = controlRecord.ControlUniqueID;
        records.push(controlRecord); elements.push(control);
        if (!(control instanceof HTMLFieldSetElement)) fieldCollected = true;
        if (!(visible || !formVisible || relatesToCredentials.has(control))) continue;
        if (controlRecord.ControlIsActiveElement) record.ContainsActiveElement = true;
        if (isRadio(control) && control.name) {
            controlRecord.ControlValue = "";
            controlRecord.RadioButtonInfo = radioButtonInfo(control, form || backing);
        }
        if (controlRecord.ControlLooksLikeCreditCardSecurityCodeField) securityCodeSeen = true;
        if ((controlRecord.ControlLooksLikeCreditCardCardholderField || controlRecord.ControlLooksLikeCreditCardNumberField) &&
            !record.FirstCreditCardCardholderFieldOrCreditCardNumberFieldUniqueID)
            record.FirstCreditCardCardholderFieldOrCreditCardNumberFieldUniqueID = controlRecord.ControlUniqueID;
        if (dateRecords.has(controlRecord)) {
            // A box of a date (an expiry month drawn as dots, say) is neither password nor e-mail.
        } else if (controlRecord.ControlLooksLikePasswordCredentialField && !controlRecord.ControlLooksLikeCreditCardNumberField &&
            !controlRecord.ControlLooksLikeCreditCardSecurityCodeField && !controlRecord.ControlLooksLikeIgnoredDataTypeField) {
            (control.getAttribute("aria-hidden") === "true" ? hiddenPasswordFields : passwordFields).push(records.length - 1);
        } else if (isLabeledEmailField(control)) {
            ++emailFields;
            if (emailFields >= 3) emailConfirmation = false;
            const next = controls[controls.indexOf(control) + 1];
            if (next && matchesLabels(next, "confirmEmailFieldLabels", { skipPageScan: true })) emailConfirmation = true;
        }
    }
    let passwords = passwordFields.length ? passwordFields : hiddenPasswordFields;
    if (passwords.length >= 4) {
        const runs = [];
        let run = [];
        for (let i = 0; i < records.length; ++i) {
            if (passwords.includes(i)) run.push(i);
            else if (records[i].IsVisible && (records[i].ControlIsTextField || records[i].ControlTagName === "SELECT")) { if (run.length) runs.push(run); run = []; }
        }
        if (run.length) runs.push(run);
        if (runs.length >= 2) passwords = runs.reduce((a, b) => (b.length > a.length ? b : a));
    }
    // Types the autocomplete attributes claim.
    // A field that checks its value against the page's own pattern is often a new password
    // held to rules, whatever its autocomplete attribute says: its "current" claim is not taken.
    const claimsCurrent = (i) => !!records[i].ControlClaimsToBeCurrentPasswordViaAutocompleteAttribute &&
        !elements[i].hasAttribute("data-val-regex-pattern");
    let autocompleteType = null;
    if (passwords.length && passwords.length <= 3 && !pageHasSiteQuirk("autocompleteUntrustedForFormType")) {
        const claims = passwords.map((i) => claimsCurrent(i) ? "current" :
            records[i].ControlClaimsToBeNewPasswordViaAutocompleteAttribute ? "new" : null);
        if (claims.every(Boolean)) {
            const current = claims.filter((c) => c === "current").length, fresh = claims.filter((c) => c === "new").length;
            if (current === 1 && fresh === 0) autocompleteType = KRTAutoFillFormTypeAutoFillableLogin;
            else if (current === 0 && fresh === 1) autocompleteType = KRTAutoFillFormTypeNewAccount;
            else if ((current === 1 && fresh === 1) || (current === 0 && fresh === 2) || (current === 1 && fresh === 2)) autocompleteType = KRTAutoFillFormTypeChangePassword;
        }
    }
    const hint = passwords.length === 1 && record.ContainsActiveElement && hints && hints.passwordFieldTypeHint ? hints.passwordFieldTypeHint : null;
    let passwordIndex = -1, confirmIndex = -1, oldIndex = -1;
    const matchesOld = (i) => !!matchesLabels(elements[i], "oldPasswordFieldLabels");
    if (passwords.length === 1) passwordIndex = passwords[0];
    else if (passwords.length === 2) {
        const [a, b] = passwords;
        if (matchesOld(a) || (claimsCurrent(a) && records[b].ControlClaimsToBeNewPasswordViaAutocompleteAttribute)) { oldIndex = a; passwordIndex = b; }
        else if (matchesOld(b)) { oldIndex = b; passwordIndex = a; }
        else { passwordIndex = a; confirmIndex = b; }
    } else if (passwords.length >= 3) {
        const [a, b, c] = passwords.slice(-3);
        if (matchesOld(c) && !matchesOld(a)) { passwordIndex = a; confirmIndex = b; oldIndex = c; }
        else { oldIndex = a; passwordIndex = b; confirmIndex = c; }
    }
    if (passwordIndex >= 0) record.PasswordElementUniqueID = records[passwordIndex].ControlUniqueID;
    if (confirmIndex >= 0) record.ConfirmPasswordElementUniqueID = records[confirmIndex].ControlUniqueID;
    if (oldIndex >= 0) record.OldPasswordElementUniqueID = records[oldIndex].ControlUniqueID;

    let usernameIndex = passwordIndex >= 0 ? bestUsernameCandidate(records, elements, passwordIndex) : -1;
    if (usernameIndex >= 0) record.UsernameElementUniqueID = records[usernameIndex].ControlUniqueID;
    // A form that asks only for a password may carry the account's name in a hidden input.
    const hiddenUsername = passwordIndex >= 0 && usernameIndex < 0 ? hiddenUsernameInput(form || backing) : null;

    const strings = stringsToInspect(logicalForm, logicalForm.liveControls(), passwords.length ? passwords[0] : -1, elements);
    const setType = (result) => { record.AutoFillFormType = result.type; record.AutoFillFormTypeConfidence = result.confidence; };
    const passwordElement = passwordIndex >= 0 ? elements[passwordIndex] : null;
    const maxLengthOf = (i) => (i >= 0 && elements[i].hasAttribute("maxlength") ? elements[i].maxLength : null);
    const pair = () => passwordIndex >= 0 && confirmIndex >= 0 && !!matchesLabels(elements[passwordIndex], "passwordFieldLabels") &&
        !!matchesLabels(elements[confirmIndex], "confirmPasswordFieldLabels");
    const count = passwords.length;
    const scope = form || backing;
    if (count === 1 && emailConfirmation) {
        setType(typeFromScoring(strings, [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeChangePassword], KRTAutoFillFormTypeNewAccount, {}, hint, scope));
    } else if (usernameIndex >= 0 && count === 1) {
        if (securityCodeSeen && records[usernameIndex].ControlUniqueID === record.FirstCreditCardCardholderFieldOrCreditCardNumberFieldUniqueID &&
            records[passwordIndex].ControlLooksLikeCreditCardNumberField) {
            // A card form: its "password" is the card's number.
        } else if (matchesLabels(passwordElement, "confirmPasswordFieldLabels", { skipPageScan: true })) {
            setType(typeFromScoring(strings, [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeChangePassword], KRTAutoFillFormTypeAutoFillableLogin, {}, hint, scope, autocompleteType));
        } else {
            let loginPoints = 0;
            for (const kind of ["username", "email", "password"]) if (followedByForgotAffordance(passwordElement, kind)) loginPoints += 2;
            const candidates = [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeAutoFillableLogin];
            const bonus = { [KRTAutoFillFormTypeAutoFillableLogin]: loginPoints };
            const changePoints = changePasswordPoints(scope, passwordElement);
            if (changePoints) { candidates.push(KRTAutoFillFormTypeChangePassword); bonus[KRTAutoFillFormTypeChangePassword] = changePoints; }
            setType(typeFromScoring(strings, candidates, KRTAutoFillFormTypeAutoFillableLogin, bonus, hint, scope, autocompleteType === null ? KRTAutoFillFormTypeAutoFillableLogin : autocompleteType));
        }
    } else if (usernameIndex >= 0 && count === 2) {
        const a = maxLengthOf(passwords[0]), b = maxLengthOf(passwords[1]);
        if (a === b) setType(typeFromScoring(strings, [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeChangePassword], KRTAutoFillFormTypeNewAccount, {}, hint, scope, autocompleteType));
        else if (b !== null) setType(pair() ? typeFromScoring(strings, [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeChangePassword], KRTAutoFillFormTypeNonAutoFillable, {}, hint, scope) : { type: KRTAutoFillFormTypeNonAutoFillable, confidence: 1 });
        else setType(typeFromScoring(strings, [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeChangePassword], KRTAutoFillFormTypeNonAutoFillable, {}, hint, scope));
    } else if (usernameIndex >= 0 && count === 3) {
        const confirmLength = maxLengthOf(confirmIndex);
        const fits = confirmLength === null || confirmLength === maxLengthOf(passwordIndex) || pair();
        setType({ type: fits ? KRTAutoFillFormTypeChangePassword : KRTAutoFillFormTypeNonAutoFillable, confidence: 1 });
    } else if (count >= 4) {
        setType({ type: KRTAutoFillFormTypeNonAutoFillable, confidence: 1 });
    } else if (usernameIndex < 0 && (count === 2 || count === 3)) {
        const confirmLength = maxLengthOf(confirmIndex);
        if (confirmLength !== null && confirmLength !== maxLengthOf(passwordIndex)) {
            // Fields of differing lengths are a new password and its confirmation only when labelled so.
            if (!pair()) setType({ type: KRTAutoFillFormTypeNonAutoFillable, confidence: 1 });
            else if (count === 3) setType({ type: KRTAutoFillFormTypeChangePassword, confidence: 1 });
            else setType(typeFromScoring(strings, [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeChangePassword], KRTAutoFillFormTypeNonAutoFillable, {}, hint, scope));
        } else {
            setType(typeFromScoring(strings, [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeChangePassword], KRTAutoFillFormTypeChangePassword,
                pair() ? { [KRTAutoFillFormTypeChangePassword]: 2 } : {}, hint, scope, autocompleteType));
        }
    } else if (usernameIndex < 0 && count === 1) {
        // Help with a forgotten password after the whole form speaks for signing in.
        const lastControl = logicalForm.liveControls().at(-1);
        const loginBonus = lastControl && followedByForgotAffordance(lastControl, "password") ? 2 : 0;
        if (matchesLabels(passwordElement, "confirmPasswordFieldLabels", { skipPageScan: true })) {
            const change = 2 + (followedByPasswordRequirementText(passwordElement) ? 4 : 0);
            setType(typeFromScoring(strings, [KRTAutoFillFormTypeAutoFillableLogin, KRTAutoFillFormTypeChangePassword], KRTAutoFillFormTypeChangePassword,
                { [KRTAutoFillFormTypeAutoFillableLogin]: loginBonus, [KRTAutoFillFormTypeChangePassword]: change }, hint, scope));
        } else if (matchesLabels(passwordElement, "passwordFieldLabels")) {
            if (followedByForgotAffordance(passwordElement, "password")) setType({ type: KRTAutoFillFormTypeAutoFillableLogin, confidence: 1 });
            else {
                const requirement = followedByPasswordRequirementText(passwordElement) ? 4 : 0;
                const change = requirement + changePasswordPoints(scope, passwordElement);
                // What the field claims to be is no default here: a lone field that says nothing
                // more of itself is not filled.
                const result = typeFromScoring(strings, [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeAutoFillableLogin, KRTAutoFillFormTypeChangePassword], KRTAutoFillFormTypeNonAutoFillable,
                    { [KRTAutoFillFormTypeNewAccount]: requirement, [KRTAutoFillFormTypeAutoFillableLogin]: loginBonus, [KRTAutoFillFormTypeChangePassword]: change }, hint, scope);
                if (result.type === KRTAutoFillFormTypeNonAutoFillable && hiddenUsername) result.type = KRTAutoFillFormTypeNewAccount;
                setType(result);
            }
        } else {
            setType({ type: KRTAutoFillFormTypeNonAutoFillable, confidence: 1 });
        }
    }
    // A lone user name or e-mail field of a sign-in step. A field in a page's footer (a
    // newsletter's, as a rule) is never one, and is not counted.
    if (record.AutoFillFormType === KRTAutoFillFormTypeAutoFillableStandard && !pageHasSiteQuirk("standaloneUsernameDetectionOff")) {
        let counted = 0, candidate = null;
        for (let i = 0; i < records.length && counted < 2; ++i) {
            const element = elements[i];
            if (!records[i].ControlIsTextField || !records[i].IsVisible || closestAcrossShadow(element, "footer")) continue;
            ++counted;
            if (isSecureTextField(element) || records[i].ControlLooksLikeOneTimeCodeField) continue;
            let loginPoints = 0;
            if (followedByForgotAffordance(element, "username") || followedByForgotAffordance(element, "email") || followedByFederatedSignIn(element)) loginPoints += 2;
            if (facts.titleMatchesLogin) loginPoints += 1;
            const score = (defaultType) => typeFromScoring(strings, [KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeAutoFillableLogin], defaultType, { [KRTAutoFillFormTypeAutoFillableLogin]: loginPoints }, null, scope);
            const tokens = records[i].AutocompleteTokens || [];
            const labeledEmail = isLabeledEmailField(element);
            if (tokens.includes("webauthn") && (tokens.includes("username") || tokens.includes("email"))) {
                candidate = { index: i, result: { type: KRTAutoFillFormTypeAutoFillableLogin, confidence: 1 } };
            } else if (tokens.includes("username") && labeledEmail) {
                candidate = { index: i, result: score(KRTAutoFillFormTypeAutoFillableLogin) };
            } else if ((records[i].ControlClaimsToBeUsernameViaAutocompleteAttribute || records[i].ControlIsLabeledUsernameField || labeledEmail ||
                        matchesLabels(element, "keywordsIndicatingLoginFormTypeToScoreForMatching", { skipPageScan: true })) &&
                       !looksLikeSearchField(element) && !element.readOnly && !looksLikeNonUsernameField(element) &&
                       !matchesLabels(element, "keywordsIndicatingNewAccountFormTypeToScoreForMatching", { skipPageScan: true })) {
                const result = score(labeledEmail && !records[i].ControlClaimsToBeUsernameViaAutocompleteAttribute ? KRTAutoFillFormTypeNewAccount : KRTAutoFillFormTypeAutoFillableLogin);
                if (result.type === KRTAutoFillFormTypeAutoFillableLogin) candidate = { index: i, result };
            }
        }
        // A photo's tagging box asks for a person's name, never for a sign-in.
        if (counted === 1 && candidate && !isInPhotoTagging(elements[candidate.index])) {
            setType(candidate.result);
            record.UsernameElementUniqueID = records[candidate.index].ControlUniqueID;
            usernameIndex = candidate.index;
        }
    }
    record.IsVisible = formVisible;
    // A new account's first card field is the card's, not the account's.
    if (record.AutoFillFormType === KRTAutoFillFormTypeNewAccount && usernameIndex >= 0 &&
        record.UsernameElementUniqueID === record.FirstCreditCardCardholderFieldOrCreditCardNumberFieldUniqueID) {
        delete record.UsernameElementUniqueID;
        usernameIndex = -1;
    }
    if (hiddenUsername && usernameIndex < 0) {
        const hiddenRecord = { ControlTagName: hiddenUsername.tagName, ControlFieldName: hiddenUsername.getAttribute("name") || hiddenUsername.id || "",
            ControlUniqueID: uniqueIDForControl(hiddenUsername), ControlValue: hiddenUsername.value, ControlIsReadOnly: true };
        records.push(hiddenRecord); elements.push(hiddenUsername);
        record.UsernameElementUniqueID = hiddenRecord.ControlUniqueID;
        usernameIndex = records.length - 1;
    }
    const credentialType = [KRTAutoFillFormTypeAutoFillableLogin, KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeChangePassword].includes(record.AutoFillFormType);
    if (!credentialType && requestType !== KRTFormMetadataRequestAutomaticPasswordChange) {
        delete record.UsernameElementUniqueID; delete record.PasswordElementUniqueID; delete record.ConfirmPasswordElementUniqueID; delete record.OldPasswordElementUniqueID;
    }
    if (record.AutoFillFormType === KRTAutoFillFormTypeChangePassword && count === 1 && oldIndex < 0 && matchesOld(passwordIndex)) {
        record.OldPasswordElementUniqueID = record.PasswordElementUniqueID; delete record.PasswordElementUniqueID;
    }
    if (!formVisible && !credentialType) record.AutoFillFormType = KRTAutoFillFormTypeNonAutoFillable;
    if (requestType !== KRTFormMetadataRequestPreFill) record.TextSample = textSample(form || backing);
    record.FormIsEligibleForAutomaticLogin = record.AutoFillFormType === KRTAutoFillFormTypeAutoFillableLogin && isEligibleForAutomaticLogin(controls, (c) => c !== elements[usernameIndex] && c !== passwordElement, backing);
    // The first code field is marked before any field is told it takes no code.
    const firstCode = records.findIndex((r) => r.ControlLooksLikeOneTimeCodeField);
    if (firstCode >= 0 && isEligibleForAutomaticLogin(controls, (c) => !records[elements.indexOf(c)] || !records[elements.indexOf(c)].ControlLooksLikeOneTimeCodeField, backing))
        records[firstCode].OneTimeCodeIsEligibleForAutomaticLogin = true;
    // One-time-code fields of card forms are card fields.
    const cardFields = records.filter((r) => r.ControlLooksLikeCreditCardNumberField || r.ControlLooksLikeCreditCardSecurityCodeField ||
        r.ControlLooksLikeCreditCardTypeField || r.ControlLooksLikeCreditCardCompositeExpirationDateField).length;
    const oneTimeKeys = ["ControlLooksLikeOneTimeCodeField", "ProvenanceOfOneTimeCode", "MaskedEmailAddressForOneTimeCode", "MaskedPhoneNumberForOneTimeCode"];
    if (cardFields >= 2) for (const r of records) for (const k of oneTimeKeys) delete r[k];
    // A field between two contact fields, labelled as one itself, is a contact field.
    records.forEach((r, i) => {
        if (r.ControlLooksLikeOneTimeCodeField && r.AddressBookLabel && i > 0 && i + 1 < records.length &&
            records[i - 1].AddressBookLabel && records[i + 1].AddressBookLabel) for (const k of oneTimeKeys) delete r[k];
    });
    // Keep the controls worth reporting.
    const keepIDs = new Set([record.UsernameElementUniqueID, record.PasswordElementUniqueID, record.ConfirmPasswordElementUniqueID, record.OldPasswordElementUniqueID]);
    const marks = ["ControlIsActiveElement", "ControlIsSecureTextField", "ControlLooksLikePasswordCredentialField", "ControlLooksLikeCreditCardCardholderField",
        "ControlLooksLikeCreditCardNumberField", "ControlLooksLikeCreditCardSecurityCodeField", "ControlLooksLikeCreditCardTypeField", "ControlLooksLikeMonthField",
        "ControlLooksLikeYearField", "ControlLooksLikeDayField", "ControlLooksLikeOneTimeCodeField", "ControlLooksLikeCreditCardCompositeExpirationDateField",
        "ControlLooksLikeEIDField", "ControlLooksLikeIMEIField", "ControlLooksLikeIMEI1Field", "ControlLooksLikeIMEI2Field", "ControlLooksLikeNALField",
        "ControlValue", "AddressBookLabel"];
    // A field with nothing to fill and nothing known of it (a search box, say) is not reported;
    // nor is a content-editable box unless it takes a code. A field the classifier gives a
    // value to stays (the later boxes of a card or telephone number carry no mark of their
    // own), and so does a radio group, which is filled by its choices.
    const classified = new Set();
    const keeps = (r, i) => !(isContentEditableBox(elements[i]) && !r.ControlLooksLikeOneTimeCodeField) &&
        (keepIDs.has(r.ControlUniqueID) || relatesToCredentials.has(elements[i]) ||
        (r.IsVisible && (marks.some((k) => r[k]) || classified.has(r.ControlUniqueID) || !!r.RadioButtonInfo)) ||
        (!r.IsVisible && r.ControlLooksLikeOneTimeCodeField));
    // The trial classification can only keep more controls: it is made only when some control
    // would go without it.
    const keptWithoutClassification = records.map(keeps);
    if (formVisible && !AutoFillControllerConfig.collectAllFields && !keptWithoutClassification.every(Boolean)) {
        const trial = Object.assign({}, record, { FormControls: records.map((r) => Object.assign({}, r)) });
        for (const r of FormMetadataClassificationJS.classify(trial).FormControls) if (r.ControlClassification) classified.add(r.ControlUniqueID);
    }
    const keep = (r, i) => keptWithoutClassification[i] || keeps(r, i);
    let kept = records;
    if (formVisible && !AutoFillControllerConfig.collectAllFields) {
        if (requestType === KRTFormMetadataRequestCollectMetadataFromDebugMenu) records.forEach((r, i) => { if (!keep(r, i)) r.WOULD_NORMALLY_NOT_BE_SENT_TO_UI_PROCESS = true; });
        else kept = records.filter(keep);
    }
    record.FormControls = kept;
    // Pages of older documents write their hints into the value: such a value is nobody's.
    for (const r of kept) {
        if (!r.ControlIsTextField || !r.ControlValue || r.ControlIsSecureTextField || r.ControlIsReadOnly) continue;
        const repeated = attributesRepeatingValue(elements[records.indexOf(r)], r.ControlValue);
        if (repeated.some((name) => !(name === "value" && r.ControlUniqueID === record.UsernameElementUniqueID))) r.ControlValue = "";
    }
    if (requestType !== KRTFormMetadataRequestPreFill) {
        FormMetadataClassificationJS.classify(record);
        if (isCandidateForAdditionalClassifications(record, controls)) record.FormIsCandidateForAdditionalClassifications = true;
    }
    addPasswordRequirementsToFormMetadata(record);
    record.UsesGeneratedPassword = usesGeneratedPassword(logicalForm);
    if (form && form.__autoFillAnnotations) record.Annotations = Object.assign({}, form.__autoFillAnnotations);
    logicalForm.metadata = record;
    watchPasswordTyping(logicalForm);
    return record;
}

// A visible form other than a login or password change with a field (not a credential or
// search field) whose labels ask for more than contact details.
function isCandidateForAdditionalClassifications(record, controls) {
    if (!record.IsVisible || record.AutoFillFormType === KRTAutoFillFormTypeAutoFillableLogin || record.AutoFillFormType === KRTAutoFillFormTypeChangePassword) return false;
    const credentials = new Set([record.UsernameElementUniqueID, record.PasswordElementUniqueID, record.ConfirmPasswordElementUniqueID,
        record.OldPasswordElementUniqueID].filter(Boolean));
    return controls.some((c) => (isFillableTextField(c) || isSelect(c) || c instanceof HTMLTextAreaElement) && isVisible(c) &&
        !credentials.has(uniqueIDForControl(c)) && !looksLikeSearchField(c) && !!matchesLabels(c, "genericAdditionalClassificationLabels"));
}

function isEligibleForAutomaticLogin(controls, isOther, backing) {
    let checkboxes = 0;
    for (const control of controls) {
        if (!isOther(control) || !isVisible(control) || control.disabled || control.readOnly) continue;
        if (control instanceof HTMLTextAreaElement || control instanceof HTMLSelectElement) return false;
        if (!(control instanceof HTMLInputElement)) continue;
        if (["button", "reset", "submit", "image"].includes(inputType(control))) continue;
        // A box that shows the password is part of the fields; one "remember me" box may stand
        // beside them; more are a form of their own.
        if (inputType(control) === "checkbox" && looksLikeShowHidePasswordButton(control)) continue;
        if (inputType(control) === "checkbox" && ++checkboxes === 1) continue;
        return false;
    }
    if (backing && (backing.querySelector("iframe[title*=captcha i]") || backing.querySelector("input[type=hidden][name*=recaptcha i]"))) return false;
    return true;
}

function radioButtonInfo(radio, scope) {
    const info = {};
    const buttons = Array.from((scope || document).querySelectorAll("input[type=radio]")).filter((b) => b.name === radio.name);
    const imageTexts = (image) => [image.getAttribute("alt"), image.getAttribute("title"),
        (image.getAttribute("src") || "").split(/[?#]/)[0].split("/").pop()].filter(Boolean);
    const labelled = buttons.some((b) => labelElements(b).length);
    for (const button of buttons) {
        const texts = [button.value];
        if (labelled) {
            for (const label of labelElements(button)) {
                texts.push(label.textContent.trim());
                for (const image of label.querySelectorAll("img")) texts.push(...imageTexts(image));
            }
        } else {
            texts.push(...textAfterRadioButton(button, imageTexts));
        }
        info[button.value] = texts;
    }
    return info;
}

// The pictures and up to 64 characters of text after an unlabelled radio button, up to the next
// control or table row, cell or list.
const RadioButtonTextLength = 64;
function textAfterRadioButton(button, imageTexts) {
    const found = [];
    let text = "";
    const walker = document.createTreeWalker(button.getRootNode(), NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    walker.currentNode = button;
    for (let node = walker.nextNode(), steps = 0; node && steps < 200 && text.length < RadioButtonTextLength; node = walker.nextNode(), ++steps) {
        if (node.nodeType === Node.TEXT_NODE) { text += node.data; continue; }
        if (isRenderedFormControl(node) || ["td", "tr", "ul", "ol", "dl"].includes(node.localName)) break;
        if (node.localName === "img") found.push(...imageTexts(node));
    }
    text = text.replace(/\s+/g, " ").trim().slice(0, RadioButtonTextLength);
    return text ? found.concat(text) : found;
}

// Visible texts of elements, kept for one collection: the samples of many small forms climb
// to the same ancestors.
const visibleTextCache = new WeakMap();
function visibleTextOf(node) {
    const cached = visibleTextCache.get(node);
    if (cached && cached.generation === visibilityGeneration) return cached.text;
    const rendered = renderedTextOf(node);
    const text = ((rendered !== undefined ? rendered : node.textContent) || "").replace(/\s+/g, " ").trim();
    visibleTextCache.set(node, { generation: visibilityGeneration, text });
    return text;
}

function textSample(element) {
    let node = element;
    let text = "";
    while (node) {
        text = visibleTextOf(node);
        if (text.length >= TextSampleLength) break;
        const parent = node.parentElement || (node.getRootNode() instanceof ShadowRoot ? node.getRootNode().host : null);
        if (!parent) break;
        node = parent;
    }
    return text.slice(0, TextSampleLength);
}

function isSearchForm(form) {
    if ((form.getAttribute("method") || "get").toLowerCase() !== "get") return false;
    for (const element of arrayOf(form.elements)) {
        if (element instanceof HTMLButtonElement || element instanceof HTMLFieldSetElement) continue;
        if (element instanceof HTMLSelectElement) { if (!selectIsInDefaultState(element)) return false; continue; }
        if (element instanceof HTMLTextAreaElement) {
            if ([element.getAttribute("type"), element.getAttribute("inputmode"), element.getAttribute("enterkeyhint")].some((v) => (v || "").toLowerCase() === "search")) continue;
            return false;
        }
        if (element instanceof HTMLInputElement) {
            const type = inputType(element);
            if (["hidden", "reset", "submit", "button", "image"].includes(type)) continue;
            if ((type === "radio" || type === "checkbox") && element.checked === element.defaultChecked) continue;
            if (isTextField(element) && !isSecureTextField(element)) continue;
            return false;
        }
        // An object or an output: no search form holds one.
        return false;
    }
    return true;
}

// Whether a select shows what the page gave it: the options it marked selected, else (one
// choice) its first option that can be chosen.
function selectIsInDefaultState(select) {
    const options = arrayOf(select.options);
    if (select.multiple) return options.every((o) => o.selected === o.defaultSelected);
    let index = -1;
    options.forEach((o, i) => { if (o.defaultSelected) index = i; });
    if (index < 0) index = options.findIndex((o) => !o.disabled);
    return select.selectedIndex === index;
}

function addPasswordRequirementsToFormMetadata(form) {
    const type = form.AutoFillFormType;
    const find = (id) => form.FormControls.find((c) => c.ControlUniqueID === id);
    const password = form.PasswordElementUniqueID ? find(form.PasswordElementUniqueID) : null;
    const confirmation = form.ConfirmPasswordElementUniqueID ? find(form.ConfirmPasswordElementUniqueID) : null;
    if ((type !== KRTAutoFillFormTypeNewAccount && type !== KRTAutoFillFormTypeChangePassword) || (!password && !confirmation)) {
        form.PasswordRules = null; form.PasswordRequirements = null; return;
    }
    const ruleSet = (record) => (record && record.ControlPasswordRules ? new PasswordRuleSet(parsePasswordRules(record.ControlPasswordRules, false)) : null);
    let set = null;
    const a = ruleSet(password), b = ruleSet(confirmation);
    if (a && b) { set = a.copy(); set.merge(b); } else set = a || b;
    const maxima = [password, confirmation].filter((r) => r && r.ControlMaxLength).map((r) => r.ControlMaxLength);
    form.PasswordRequirements = {
        passwordRuleSet: set ? set.record() : null,
        minLength: Math.max((password && password.ControlMinLength) || 0, (confirmation && confirmation.ControlMinLength) || 0),
        maxLength: maxima.length ? Math.min(...maxima) : 0,
    };
    const rules = {};
    if (password) { rules.passwordFieldPasswordRules = password.ControlPasswordRules; rules.passwordFieldMinLength = password.ControlMinLength; rules.passwordFieldMaxLength = password.ControlMaxLength; }
    if (confirmation) { rules.confirmPasswordFieldPasswordRules = confirmation.ControlPasswordRules; rules.confirmPasswordFieldMinLength = confirmation.ControlMinLength; rules.confirmPasswordFieldMaxLength = confirmation.ControlMaxLength; }
    form.PasswordRules = rules;
}

// Whether the element still holds the strong password generated for it.
function holdsItsGeneratedPassword(element) {
    const entry = generatedPasswords.find(([ref]) => ref.deref() === element);
    return !!entry && valueOf(element) === entry[1];
}

function usesGeneratedPassword(logicalForm) {
    const controls = logicalForm.liveControls();
    const entries = generatedPasswords.filter(([ref]) => controls.includes(ref.deref()));
    return entries.length > 0 && entries.every(([ref, password]) => valueOf(ref.deref()) === password);
}

// A form offered for streamlined login must be one the person sees as the page's sign-in:
// on screen, not in a footer, and not a wide strip along the top of an inner page (a banner).
function mayOfferStreamlinedLogin(logicalForm) {
    const backing = logicalForm && logicalForm.backingElement;
    if (!backing) return true;
    const r = backing.getBoundingClientRect();
    if (r.bottom < 0 || r.right < 0 || r.top > innerHeight || r.left > innerWidth) return false;
    if (backing.closest("footer")) return false;
    const banner = r.bottom + scrollY <= 80 && location.pathname !== "/" && r.width > 4 * r.height;
    return !banner;
}

function markBestForms(records, requestType, forms = []) {
    const points = { 3: 30, 4: 20, 5: 20, 1: 10 };
    let best = null, bestScore = 0;
    for (const r of records) {
        const score = (points[r.AutoFillFormType] || 0) + (r.IsVisible ? 50 : 0) - (r.PasswordElementUniqueID ? 0 : 1);
        if (score > bestScore) { best = r; bestScore = score; }
    }
    if (best) best.FormIsBestForPageLevelAutoFill = true;
    if (requestType !== KRTFormMetadataRequestNormal && requestType !== KRTFormMetadataRequestAutomaticPasswordChange) {
        let streamlined = null, top = 0;
        records.forEach((r, i) => {
            if (!r.IsVisible || !mayOfferStreamlinedLogin(forms[i])) return;
            let score = 0;
            for (const c of r.FormControls) {
                const element = formControlWithUniqueID(c.ControlUniqueID);
                if (element && element.tabIndex < 0) continue;
                if (r.AutoFillFormType === 3 && (c.ControlUniqueID === r.UsernameElementUniqueID || c.ControlUniqueID === r.PasswordElementUniqueID)) score += 10;
                if (r.AutoFillFormType === 3 && c.ControlIsAutofocusedTextField) score += 1;
                if (c.OneTimeCodeIsEligibleForAutomaticLogin) score += 5;
            }
            if (score > top) { top = score; streamlined = r; }
        });
        if (streamlined) streamlined.FormIsBestForStreamlinedLogin = true;
    }
}

// Whole-frame and single-control collection ------------------------------------------------

function formsAndMetadata(requestType, hints) {
    return inCollectionPass(() => {
        invalidateVisibilityCache();
        const forms = logicalFormsInPage(100, 10);
        logicalFormCache.clearAndRefill(forms);
        const records = forms.map((f) => collectFormMetadata(f, requestType, hints));
        markBestForms(records, requestType, forms);
        return [forms.map((f) => f.formElement), records];
    });
}

function logicalFormForControl(element) {
    logicalFormCache.removeFormsNoLongerInDocument();
    let form = logicalFormCache.formContainingControl(element, (f) => f.metadata &&
        f.metadata.FormControls.some((c) => c.ControlUniqueID === controlIDs.get(element)));
    if (!form) {
        form = logicalFormsInPage(0, 0).find((f) => f.containsControl(element));
        if (!form) return null;
        logicalFormCache.addForm(form);
        collectFormMetadata(form, KRTFormMetadataRequestNormal, null);
    }
    return form;
}

function textFieldOrSelectElementMetadata(element, requestType) {
    if (!(isTextField(element) || isSelect(element))) return [null, null];
    invalidateVisibilityCache();
    const form = logicalFormForControl(element);
    if (!form) return [null, null];
    const formRecord = !form.metadata || (form.metadata.RequestType === KRTFormMetadataRequestPreFill && requestType !== KRTFormMetadataRequestPreFill)
        ? collectFormMetadata(form, requestType, null) : refreshedMetadata(form);
    const control = collectControlMetadata(element, KRTFormMetadataRequestNormal, { detectOneTimeCode: true, facts: {}, backing: form.backingElement });
    if (control.ControlLooksLikeOneTimeCodeField) {
        const codeIDs = new Set(formRecord.FormControls.filter((c) => c.ControlLooksLikeOneTimeCodeField).map((c) => c.ControlUniqueID));
        codeIDs.add(control.ControlUniqueID);
        if (isEligibleForAutomaticLogin(form.liveControls(), (c) => !codeIDs.has(controlIDs.get(c)), form.backingElement))
            control.OneTimeCodeIsEligibleForAutomaticLogin = true;
    }
    if (isTextField(element) && "selectionStart" in element) {
        try { control.SelectionStart = element.selectionStart; control.SelectionLength = element.selectionEnd - element.selectionStart; } catch (e) { control.SelectionStart = null; control.SelectionLength = null; }
    }
    if (requestType === KRTFormMetadataRequestTextChange) {
        const id = control.ControlUniqueID;
        const newPasswordForm = formRecord.AutoFillFormType === KRTAutoFillFormTypeNewAccount || formRecord.AutoFillFormType === KRTAutoFillFormTypeChangePassword;
        const annotations = {};
        // Without a user name field the form's user name was given on an earlier step; typing
        // a password here ends that step's claim to it.
        const passwordIDs = [formRecord.PasswordElementUniqueID, formRecord.ConfirmPasswordElementUniqueID, formRecord.OldPasswordElementUniqueID];
        if (!formRecord.UsernameElementUniqueID && passwordIDs.includes(id)) annotations.Username = null;
        if (id === (newPasswordForm ? formRecord.OldPasswordElementUniqueID : formRecord.PasswordElementUniqueID)) annotations.CurrentPassword = valueOf(element);
        if (newPasswordForm && (id === formRecord.PasswordElementUniqueID || id === formRecord.ConfirmPasswordElementUniqueID)) annotations.NewPassword = valueOf(element);
        if (id === formRecord.UsernameElementUniqueID) annotations.Username = valueOf(element);
        if (Object.keys(annotations).length) {
            annotateFormWithID(form.formID, annotations);
            if (valueOf(element)) relatesToCredentials.add(element); else relatesToCredentials.delete(element);
        }
    }
    const cached = formRecord.FormControls.find((c) => c.ControlUniqueID === control.ControlUniqueID);
    if (cached && formRecord.RequestType !== KRTFormMetadataRequestPreFill) {
        for (const key of ["ControlClassification", "ControlClassificationHints", "ControlOrderedParts", "ControlContinuationID",
            "ControlContinuationIndex", "ControlNextFieldUniqueID"]) if (key in cached) control[key] = cached[key];
    }
    return [control, formRecord];
}

function refreshedMetadata(form) {
    const record = form.metadata;
    const active = Shared.innermostActiveElement();
    record.ContainsActiveElement = false;
    for (const c of record.FormControls) {
        const element = formControlWithUniqueID(c.ControlUniqueID);
        if (!element) continue;
        if (element === active) { c.ControlIsActiveElement = true; record.ContainsActiveElement = true; } else delete c.ControlIsActiveElement;
        const value = reportedValue(element);
        if (value) c.ControlValue = value; else delete c.ControlValue;
        if (autoFilledMarks.get(element)) c.ControlIsAutoFilledTextField = true; else delete c.ControlIsAutoFilledTextField;
    }
    record.UsesGeneratedPassword = usesGeneratedPassword(form);
    const formElement = form.formElement;
    if (formElement && formElement.__autoFillAnnotations) record.Annotations = Object.assign({}, formElement.__autoFillAnnotations); else delete record.Annotations;
    return record;
}

function annotateFormWithID(formID, values) {
    const form = logicalFormCache.formWithNumber(formID);
    const element = form && form.formElement;
    if (!element) return;
    const annotations = Object.assign({}, element.__autoFillAnnotations || {});
    for (const [key, value] of Object.entries(values || {})) { if (!value) delete annotations[key]; else annotations[key] = value; }
    element.__autoFillAnnotations = Object.keys(annotations).length ? annotations : undefined;
}

// Filling ------------------------------------------------------------------------------------

// The next frame, or a short wait where frames are not being drawn (a hidden page).
const nextFrame = () => new Promise((resolve) => {
    let done = false;
    const finish = () => { if (!done) { done = true; resolve(); } };
    requestAnimationFrame(finish);
    setTimeout(finish, 50);
});
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const ShieldedEvents = ["keydown", "keyup", "keypress", "pointerdown", "pointerup", "touchstart", "touchend", "mousedown", "mouseup", "click", "dblclick"];
async function withUserInputShield(work) {
    const block = (event) => { if (event.isTrusted) { event.preventDefault(); event.stopImmediatePropagation(); } };
    for (const type of ShieldedEvents) window.addEventListener(type, block, true);
    try { return await work(); } finally { for (const type of ShieldedEvents) window.removeEventListener(type, block, true); }
}

const ShiftedPairs = { "0": ")", "1": "!", "2": "@", "3": "#", "4": "$", "5": "%", "6": "^", "7": "&", "8": "*", "9": "(",
    ";": ":", "=": "+", ",": "<", "-": "_", ".": ">", "/": "?", "`": "~", "[": "{", "\\": "|", "]": "}", "'": "\"" };
const PunctuationCodes = { ";": "Semicolon", "=": "Equal", ",": "Comma", "-": "Minus", ".": "Period", "/": "Slash", "`": "Backquote",
    "[": "BracketLeft", "\\": "Backslash", "]": "BracketRight", "'": "Quote" };
function keyInfo(character) {
    // Beyond the keyboard's tables a character is typed as its lower case, shifted when it is
    // its own upper case and has another lower one (a character without case takes no Shift).
    let unshifted = character.toLowerCase(), shifted = character.toUpperCase(), code = "Unidentified";
    if (/^[a-zA-Z]$/.test(character)) { unshifted = character.toLowerCase(); shifted = character.toUpperCase(); code = "Key" + shifted; }
    else {
        for (const [plain, shift] of Object.entries(ShiftedPairs)) {
            if (character === plain || character === shift) {
                unshifted = plain; shifted = shift;
                code = /\d/.test(plain) ? "Digit" + plain : PunctuationCodes[plain];
            }
        }
        if (character === " ") code = "Space";
    }
    const named = { "\t": "Tab", "\n": "Enter" }[character];
    if (named) code = named;
    const keyCode = /^[a-zA-Z]$/.test(character) ? character.toUpperCase().charCodeAt(0) : unshifted.codePointAt(0);
    return { character, unshifted, shifted, code, key: named || character, keyCode, isShifted: character === shifted && unshifted !== shifted };
}

function dispatchKey(element, type, info) {
    const init = { bubbles: true, cancelable: true, key: info.key, code: info.code, shiftKey: info.isShifted, location: info.location || 0,
        keyCode: type === "keypress" ? info.character.codePointAt(0) : info.keyCode, charCode: type === "keypress" ? info.character.codePointAt(0) : 0 };
    return element.dispatchEvent(new KeyboardEvent(type, init));
}

// Whether the last change of a control was the person's, as the engine reports it.
function lastChangeWasUserEdit(element) { return !!(globalThis.lumora && lumora.lastChangeWasUserEdit && lumora.lastChangeWasUserEdit(element)); }

function setValue(element, value) {
    if (Shared.isSingleLineEditableTextBox(element)) element.textContent = value;
    else {
        // The platform's own setter: a page that replaced the property cannot swallow the value.
        const prototype = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
        const setter = Object.getOwnPropertyDescriptor(prototype, "value");
        if (setter && setter.set) setter.set.call(element, value); else element.value = value;
    }
}

// Whether typing can insert characters through the engine's text-input event. Not on this
// engine: a "textInput" event a script dispatches leaves the field as it was, so a typed
// character goes in as the new value, announced with it ("beforeinput", then "input", both
// carrying the new value).
const canUseTextInputEventsToFill = false;

function insertText(element, text) {
    if (canUseTextInputEventsToFill) {
        const event = document.createEvent("TextEvent");
        event.initTextEvent("textInput", true, true, window, text);
        element.dispatchEvent(event);
        return;
    }
    const before = valueOf(element);
    // A key takes nothing in a field already as long as it may be, as for a person.
    if (typeof element.maxLength === "number" && element.maxLength >= 0 && before.length >= element.maxLength) return;
    const newValue = before + text;
    element.dispatchEvent(new InputEvent("beforeinput", { bubbles: true, cancelable: true, inputType: "insertText", data: newValue }));
    setValue(element, newValue);
    element.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: newValue }));
}

// Filling without keys: the control is cleared, then takes the whole value at once, announced
// as one insertion, and the page hears of the change.
async function genericFill(element, value) {
    clearControl(element);
    element.dispatchEvent(new InputEvent("beforeinput", { bubbles: true, cancelable: true, inputType: "insertText", data: value }));
    setValue(element, value);
    element.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: value }));
    element.dispatchEvent(new Event("change", { bubbles: true }));
    await delay(0);
}

function containsAllCharacters(element, value) {
    const have = valueOf(element).normalize();
    let i = 0;
    for (const c of value.normalize()) { i = have.indexOf(c, i); if (i < 0) return false; ++i; }
    return true;
}

// The radio buttons of the element's name in its logical form; a button in no logical form
// has those of its group as the page has it (same form owner, same tree). Same-named buttons
// of another form are another group.
function radioButtonsOfGroup(element) {
    const form = logicalFormForControl(element);
    const candidates = form ? form.liveControls() : Array.from(element.getRootNode().querySelectorAll("input[type=radio]")).filter((b) => b.form === element.form);
    const buttons = candidates.filter((b) => isRadio(b) && b.name === element.name);
    return buttons.includes(element) ? buttons : [element, ...buttons];
}

function clearControl(element) {
    if (isSelect(element)) { element.selectedIndex = 0; return; }
    if (isRadio(element)) { for (const b of radioButtonsOfGroup(element)) b.checked = false; return; }
    if (!isTextField(element) || !valueOf(element)) return;
    if (["date", "time", "month", "week", "datetime-local"].includes(inputType(element))) { setValue(element, ""); return; }
    const backspace = { character: "\b", key: "Backspace", code: "Backspace", keyCode: 8, isShifted: false };
    // Cleared as a person would: in the field, all of it selected, then Backspace; the focus
    // goes back where it was. (No frame is waited for: callers go on in the same turn.)
    const previous = Shared.innermostActiveElement();
    if (previous !== element) element.focus({ preventScroll: true });
    if (element.select) element.select();  // the engine tells the page with its own "select" event
    dispatchKey(element, "keydown", backspace);
    element.dispatchEvent(new InputEvent("beforeinput", { bubbles: true, cancelable: true, inputType: "deleteContentBackward", data: null }));
    setValue(element, "");
    element.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "deleteContentBackward", data: null }));
    dispatchKey(element, "keyup", backspace);
    element.dispatchEvent(new Event("change", { bubbles: true }));
    if (previous !== element) {
        const back = previous && previous !== document.body && previous.isConnected && previous.focus;
        if (back) previous.focus({ preventScroll: true }); else element.blur();
    }
}

// A window without the focus takes keys nowhere: its focus is waited for, briefly.
function windowFocus(limit) {
    if (document.hasFocus()) return Promise.resolve(false);
    return new Promise((resolve) => {
        const done = () => { clearTimeout(timer); window.removeEventListener("focus", done, true); resolve(true); };
        const timer = setTimeout(done, limit);
        window.addEventListener("focus", done, true);
    });
}

async function focusForFilling(element) {
    const waited = await windowFocus(100);
    const moved = Shared.innermostActiveElement() !== element;
    if (moved) element.focus({ preventScroll: true, focusVisible: false });
    if (waited || moved) {
        await nextFrame();
        await delay(20);
        await delay(0);
    }
}

// A click at the element's centre as a primary mouse button makes it; each event goes out
// only while the one before was not cancelled.
function simulatedClick(element) {
    const r = element.getBoundingClientRect();
    const at = { bubbles: true, cancelable: true, composed: true, view: window, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, button: 0 };
    const pointer = { ...at, pointerId: 1, pointerType: "mouse", isPrimary: true };
    const events = [
        new PointerEvent("pointerdown", { ...pointer, buttons: 1, pressure: 0.5 }),
        new MouseEvent("mousedown", { ...at, buttons: 1 }),
        new PointerEvent("pointerup", { ...pointer, buttons: 0, pressure: 0 }),
        new MouseEvent("mouseup", { ...at, buttons: 0 }),
        new MouseEvent("click", { ...at, buttons: 0 }),
    ];
    for (const event of events) if (!element.dispatchEvent(event)) return;
}

async function typeCharacter(element, character) {
    const info = keyInfo(character);
    const shift = { key: "Shift", code: "ShiftRight", keyCode: 16, character: "", isShifted: true, location: KeyboardEvent.DOM_KEY_LOCATION_RIGHT };
    if (info.isShifted) dispatchKey(element, "keydown", shift);
    if (dispatchKey(element, "keydown", info) && dispatchKey(element, "keypress", info)) insertText(element, character);
    dispatchKey(element, "keyup", info);
    if (info.isShifted) dispatchKey(element, "keyup", shift);
}

// Types `value` into `element` as a person would, a key per character; without an element,
// where the focus is, following it as the page moves it from box to box (a one-time code).
// Options: `delay` between characters; `waiting` (`delay`, `checks`, `minimum`) for a box of
// one character, which waits for the page to move on before the next character and retries a
// character it did not take; `skipGenericFallback`; `focused` when the caller focused it. A box that the page replaced by a copy of
// itself (same id and class, ending with the last character) is typed on without clearing.
// Answers the controls typed into.
async function fillTextControl(element, value, options = {}) {
    const following = !element;
    if (!following) {
        // A field that already shows every character of the value, in order, is left as it is
        // (so an empty value leaves any field as it is).
        if (valueOf(element) === value || containsAllCharacters(element, value)) return [element];
        if (takesGenericFillOnQuirkSite(element)) { await genericFill(element, value); return [element]; }
        if (!options.focused) await focusForFilling(element);
    }
    let current = following ? Shared.innermostActiveElement() : element;
    const typed = [current];
    clearControl(current);
    const singleCharacter = (e) => !!options.waiting && (e.maxLength === 1 || !!singleCharacterLogicalField(e, null));
    let last = null;
    for (const character of value) {
        if (last !== null && singleCharacter(current)) await focusToAdvance(current, options.waiting);
        const now = Shared.innermostActiveElement();
        if (now !== current) {
            if (!following || !now || !isFillableTextField(now)) break;
            const replaced = !current.isConnected && now.id === current.id && now.className === current.className && valueOf(now).endsWith(last);
            if (!replaced) clearControl(now);
            current = now;
            if (!typed.includes(now)) typed.push(now);
        }
        const started = performance.now();
        for (let tries = 1; ; ++tries) {
            await typeCharacter(current, character);
            if (!singleCharacter(current) || valueOf(current).endsWith(character) || Shared.innermostActiveElement() !== current) break;
            if (tries >= options.waiting.checks && performance.now() - started >= options.waiting.minimum) break;
            await delay(0);
        }
        last = character;
        if (options.delay) await delay(options.delay);
    }
    if (!following && !options.skipGenericFallback && !containsAllCharacters(element, value)) {
        await nextFrame();
        await genericFill(element, value);
    }
    return typed;
}

function setAutoFilled(element, marked, obscured) {
    const was = !!autoFilledMarks.get(element);
    autoFilledMarks.set(element, marked ? (obscured ? "obscured" : "filled") : null);
    if (marked && !was) {
        const [control, form] = textFieldOrSelectElementMetadata(element, KRTFormMetadataRequestNormal);
        Shared.postToController({ name: "autoFilledFieldWithMetadata", controlMetadata: control, formMetadata: form });
    }
}

async function fillControl(element, value, setAutoFilledMark, obscure) {
    if (element.disabled || element.readOnly) return;
    if (isRadio(element)) {
        const target = radioButtonsOfGroup(element).find((b) => b.value === value);
        if (!target) return;
        // The engine checks a button its click reaches and tells the page itself; only when the
        // click did not get there does the fill check it and send the events.
        let told = false;
        const note = () => { told = true; };
        target.addEventListener("change", note, true);
        try { simulatedClick(target); } finally { target.removeEventListener("change", note, true); }
        if (!told || !target.checked) {
            target.checked = true;
            target.dispatchEvent(new Event("input", { bubbles: true }));
            target.dispatchEvent(new Event("change", { bubbles: true }));
        }
        setAutoFilled(target, setAutoFilledMark && String(value) !== "", obscure);
        return;
    }
    if (isSelect(element)) {
        const info = Array.from(element.options).map((o, i) => [i, o.label || o.text]);
        const index = FormMetadataUtilitiesJS.bestIndexToFillSelectControl(info, Array.isArray(value) ? value : [value]);
        if (index >= 0 && index !== element.selectedIndex) {
            element.dispatchEvent(new FocusEvent("focus", { bubbles: true }));
            element.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, composed: true, pointerType: "mouse", isPrimary: true, buttons: 1, pressure: 0.5 }));
            element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, composed: true, buttons: 1 }));
            element.selectedIndex = index;
            element.dispatchEvent(new Event("input", { bubbles: true }));
            element.dispatchEvent(new Event("change", { bubbles: true }));
            element.dispatchEvent(new FocusEvent("blur", { bubbles: true }));
        }
    } else {
        // Focused first, even where the value is there already and nothing is typed.
        await focusForFilling(element);
        if (isTextField(element)) await fillTextControl(element, String(value), { focused: true });
        else await genericFill(element, String(value));
    }
    setAutoFilled(element, setAutoFilledMark && String(value) !== "", obscure);
}

function controlNumber(id) { return parseInt(String(id).replace("ControlID-", ""), 10) || 0; }

async function autoFillControlsByID(values, _unused, setAutoFilledMark, controlToFocus, shouldUnfocusControlAfterAutoFilling, controlsToObscure) {
    const shouldSubmitArgument = arguments.length >= 8 ? arguments[arguments.length - 1] : false;
    let shouldSubmit = !!shouldSubmitArgument;
    const entries = Object.entries(values || {}).map(([id, value]) => [formControlWithUniqueID(id), id, value]).filter(([e]) => e);
    if (!entries.length) return { formMetadata: null, shouldSubmit: false };
    let toSelect = controlToFocus instanceof Element ? controlToFocus : Shared.innermostActiveElement();
    if (toSelect && /this\.value/.test(toSelect.getAttribute && toSelect.getAttribute("onfocus") || "")) toSelect = null;
    const form = logicalFormForControl(entries[0][0]);
    entries.sort((a, b) => {
        const position = a[0].compareDocumentPosition(b[0]);
        if (position & Node.DOCUMENT_POSITION_FOLLOWING && !(position & Node.DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC)) return -1;
        if (position & Node.DOCUMENT_POSITION_PRECEDING && !(position & Node.DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC)) return 1;
        return controlNumber(a[1]) - controlNumber(b[1]);
    });
    const obscured = new Set(controlsToObscure || []);
    await withUserInputShield(async () => {
        for (const [element, id, value] of entries) await fillControl(element, value, setAutoFilledMark, obscured.has(id));
    });
    if (shouldUnfocusControlAfterAutoFilling) { const active = Shared.innermostActiveElement(); if (active && active.blur) active.blur(); }
    else if (toSelect && isTextField(toSelect)) setTimeout(() => { try { toSelect.select(); } catch (e) { /* not selectable */ } }, 0);
    const backing = form ? form.backingElement : null;
    if (backing && (backing.querySelector("iframe[title*=captcha i]") || backing.querySelector("input[type=hidden][name*=recaptcha i]"))) shouldSubmit = false;
    const record = form ? (form.metadata ? refreshedMetadata(form) : collectFormMetadata(form, KRTFormMetadataRequestNormal, null)) : null;
    return { formMetadata: record, shouldSubmit };
}

function codeFilled(code, elements, form) {
    const body = code.slice(0, -1).replace(/-/g, "");
    // An engine without a regular expression escape still checks: the characters that mean
    // something in a pattern are escaped by hand, so a code that never reached the page is not
    // taken for filled.
    const escape = RegExp.escape || ((s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
    const pattern = new RegExp([...body].map(escape).join(".*"), "s");
    const joined = elements.map(valueOf).join("");
    if (pattern.test(joined)) return true;
    const backing = form ? form.backingElement : null;
    return !!(backing && pattern.test(backing.textContent || ""));
}

// Waits while `element` keeps the focus, for the page to move it on: until another element
// takes it, or after at least `waiting.checks` checks and `waiting.minimum` milliseconds.
async function focusToAdvance(element, waiting) {
    const started = performance.now();
    for (let checks = 1; Shared.innermostActiveElement() === element; ++checks) {
        if (checks >= waiting.checks && performance.now() - started >= waiting.minimum) return;
        await new Promise((resolve) => {
            const done = () => { clearTimeout(timer); document.removeEventListener("focusin", moved, true); resolve(); };
            const moved = () => { if (Shared.innermostActiveElement() !== element) done(); };
            const timer = setTimeout(done, waiting.delay);
            document.addEventListener("focusin", moved, true);
        });
    }
}

// The delay between a code's characters: 10 ms, or the field's own "debounce" (1 to 100 ms,
// from it or its nearest ancestor that has one) and 10 more.
function oneTimeCodeTypingDelay(element) {
    const holder = element.closest ? element.closest("[debounce]") : null;
    const debounce = holder ? Number(holder.getAttribute("debounce")) : 0;
    return debounce > 0 && debounce <= 100 ? debounce + 10 : 10;
}

async function autoFillOneTimeCodeFieldsWithValue(code, shouldSubmit) {
    const focused = Shared.innermostActiveElement();
    if (!focused || !isFillableTextField(focused)) return { value: code, shouldSubmit: false, codeAppearsToHaveBeenFilledInItsEntirety: false };
    let filled = false;
    try {
        await withUserInputShield(async () => {
            const form = logicalFormForControl(focused);
            const options = { delay: oneTimeCodeTypingDelay(focused), waiting: { delay: 1, checks: 20, minimum: 400 }, skipGenericFallback: true };
            let typed = await fillTextControl(null, code, options);
            filled = codeFilled(code, typed, form);
            if (filled) return;
            const field = singleCharacterLogicalField(focused, null);
            const boxes = field ? field.filter(isFillableTextField) : [];
            if (boxes.length === code.length && boxes.includes(focused)) {
                // A field of one box per character the page does not move through: each box
                // takes its own character.
                typed = [];
                for (let i = 0; i < boxes.length; ++i) typed.push(...await fillTextControl(boxes[i], code[i], options));
            } else if (typed.length === 1) {
                await genericFill(typed[0], code);
            }
            filled = codeFilled(code, typed, form);
        });
    } catch (e) {
        filled = false;
    }
    return { value: code, shouldSubmit: !!shouldSubmit, codeAppearsToHaveBeenFilledInItsEntirety: filled };
}

async function fillFormWithPassword(formID, password, controlID) {
    const form = logicalFormCache.formWithNumber(formID);
    const record = form && (form.metadata || collectFormMetadata(form, KRTFormMetadataRequestNormal, null));
    const targetID = (record && record.PasswordElementUniqueID) || controlID;
    const target = targetID ? formControlWithUniqueID(targetID) : null;
    if (!target) return null;
    const remember = (element) => {
        const existing = generatedPasswords.findIndex(([ref]) => ref.deref() === element);
        if (existing >= 0) generatedPasswords.splice(existing, 1);
        generatedPasswords.push([new WeakRef(element), password]);
    };
    remember(target);
    await withUserInputShield(() => fillControl(target, password, true, false));
    let confirmationID = record ? record.ConfirmPasswordElementUniqueID : null;
    if (!confirmationID && record && (record.AutoFillFormType === 4 || record.AutoFillFormType === 5)) confirmationID = collectFormMetadata(form, KRTFormMetadataRequestNormal, null).ConfirmPasswordElementUniqueID;
    const confirmation = confirmationID ? formControlWithUniqueID(confirmationID) : null;
    if (confirmation) {
        remember(confirmation);
        await withUserInputShield(() => fillControl(confirmation, password, true, false));
        return [targetID, confirmationID];
    }
    return [targetID];
}

function clearField(controlID) { const e = formControlWithUniqueID(controlID); if (e) clearControl(e); }
function focusControl(controlID, isForStreamlinedLogin) {
    const element = formControlWithUniqueID(controlID);
    if (!element) return;
    if (isForStreamlinedLogin) { const r = element.getBoundingClientRect(); if (r.bottom < 0 || r.top > innerHeight || r.right < 0 || r.left > innerWidth) return; }
    element.focus();
}
// Focuses the form's first sign-in field; the form's own record says which, so the frame's
// other forms and their records are left as they are.
function focusFormForStreamlinedLogin(formID) {
    logicalFormCache.removeFormsNoLongerInDocument();
    const form = logicalFormCache.formWithNumber(formID);
    if (!form) return;
    const record = form.metadata || collectFormMetadata(form, KRTFormMetadataRequestNormal, null);
    for (const control of record.FormControls) {
        const id = control.ControlUniqueID;
        if (id !== record.UsernameElementUniqueID && id !== record.PasswordElementUniqueID && !control.ControlLooksLikeOneTimeCodeField) continue;
        const element = formControlWithUniqueID(id);
        if (!element || element.disabled || !isVisible(element)) continue;
        focusControl(id, true);
        return;
    }
}
function setFormFieldSelection(controlID, location, length) {
    const e = formControlWithUniqueID(controlID);
    if (e && e.setSelectionRange) { try { e.setSelectionRange(location, location + length); } catch (err) { if (location === 0 && length >= valueOf(e).length) e.select(); } }
}
function selectionRangeInField(controlID) {
    const e = formControlWithUniqueID(controlID);
    try { return e ? [e.selectionStart, e.selectionEnd - e.selectionStart] : null; } catch (err) { return null; }
}
function replaceFormFieldRangeAndSelectTail(controlID, location, length, replacement, selectionStart) {
    const e = formControlWithUniqueID(controlID);
    if (!e) return;
    const v = valueOf(e);
    setValue(e, v.slice(0, location) + (replacement ?? "") + v.slice(location + length));
    try { e.setSelectionRange(selectionStart, valueOf(e).length); } catch (err) { /* no selection */ }
    e.dispatchEvent(new Event("input", { bubbles: true }));
    e.dispatchEvent(new Event("change", { bubbles: true }));
}
function disableSpellCheckInFieldIfNeeded(controlID) { const e = formControlWithUniqueID(controlID); if (e && isFillableTextField(e)) e.spellcheck = false; }
function removeAutomaticStrongPasswordFromPasswordElement(controlID) {
    const e = formControlWithUniqueID(controlID);
    if (!e || !isTextField(e)) return;
    clearControl(e);
    // The form's annotations follow the field's value, now empty, as after the person's edit.
    textFieldOrSelectElementMetadata(e, KRTFormMetadataRequestTextChange);
    setAutoFilled(e, false, false);
}
// Watching a logical form: added text fields and selects once the browser asks for them, and
// password fields that leave the page after the person typed into them (a page that signs
// in without submitting a form).
function observeLogicalForm(form) {
    if (form.observer) return;
    form.observer = new MutationObserver((mutations) => {
        if (form.passwordTyped && form.metadata) {
            const passwordIDs = [form.metadata.PasswordElementUniqueID, form.metadata.ConfirmPasswordElementUniqueID, form.metadata.OldPasswordElementUniqueID].filter(Boolean);
            const removed = [];
            for (const m of mutations) for (const node of m.removedNodes) {
                if (!(node instanceof Element)) continue;
                for (const element of [node, ...node.querySelectorAll("input")]) {
                    const id = controlIDs.get(element);
                    if (id && passwordIDs.includes(id) && !removed.some((r) => r.ControlUniqueID === id))
                        removed.push(form.metadata.FormControls.find((c) => c.ControlUniqueID === id));
                }
            }
            if (removed.length) {
                Shared.postToController({ name: "formObservedChangeIndicatingFormSubmission", formMetadata: form.metadata, removedControlsMetadata: removed.filter(Boolean) });
                if (!form.watchingAddedControls) { form.observer.disconnect(); form.observer = null; form.passwordTyped = false; return; }
            }
        }
        if (!form.watchingAddedControls || !form.metadata) return;
        const added = [];
        for (const m of mutations) for (const node of m.addedNodes) {
            if (!(node instanceof Element)) continue;
            if (isTextField(node) || isSelect(node)) added.push(node);
            added.push(...node.querySelectorAll("input, textarea, select"));
        }
        if (!added.length) return;
        for (const node of added) form.metadata.FormControls.push(collectControlMetadata(node, undefined, { facts: {} }));
        Shared.postToController({ name: "formObservedNewControlsWereAdded", formMetadata: form.metadata });
    });
    form.observer.observe(document, { subtree: true, childList: true, attributes: true });
}

function watchPasswordTyping(form) {
    const record = form.metadata;
    for (const id of [record.PasswordElementUniqueID, record.ConfirmPasswordElementUniqueID, record.OldPasswordElementUniqueID]) {
        const element = id ? formControlWithUniqueID(id) : null;
        if (!element || watchedPasswordFields.has(element)) continue;
        watchedPasswordFields.add(element);
        element.addEventListener("input", () => {
            // The form as last grouped: regrouping makes new logical forms of the same controls.
            const current = logicalFormCache.formContainingControl(element, (f) => f.metadata) || form;
            current.passwordTyped = true;
            observeLogicalForm(current);
        }, { once: true });
    }
}
const watchedPasswordFields = new WeakSet();

function startObservingDynamicallyAddedControls() {
    for (const form of logicalFormCache.forms) {
        form.watchingAddedControls = true;
        observeLogicalForm(form);
    }
}
function formElementWithFormID(formID) { const f = logicalFormCache.formWithNumber(formID); return f ? f.formElement : null; }
function isAnyFormAnnotated() { return logicalFormCache.forms.some((f) => f.formElement && f.formElement.__autoFillAnnotations); }
function visibleNonEmptyFormTextControls() {
    return Shared.queryAllInFlatTree(document, "form input, form textarea").filter((e) => isTextField(e) && isVisible(e) && valueOf(e));
}

return {
    formsAndMetadata, textFieldOrSelectElementMetadata, formControlWithUniqueID, uniqueIDForControl, isVisible, invalidateVisibilityCache,
    autoFillControlsByID, autoFillOneTimeCodeFieldsWithValue, fillFormWithPassword, clearField, clearControl, focusControl, focusFormForStreamlinedLogin, setFormFieldSelection,
    selectionRangeInField, replaceFormFieldRangeAndSelectTail, disableSpellCheckInFieldIfNeeded, removeAutomaticStrongPasswordFromPasswordElement,
    startObservingDynamicallyAddedControls, annotateFormWithID, isAnyFormAnnotated, formElementWithFormID, isSearchForm, visibleNonEmptyFormTextControls,
    setAutoFilled, rectKeys, inCollectionPass, logicalFormCache, autoFillButtonTypes, lastAutoFillButtonTypes, isTextField, isSelect, valueOf, matchesLabels, collectControlMetadata, autoFilledMarks, keyInfo,
    addPasswordRequirementsToFormMetadata, hostMatchesSite, titleWithoutHostPrefix, lastChangeWasUserEdit, firstPhoneNumber, looksLikeSearchField,
};
})();
0;
