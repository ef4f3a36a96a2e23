//# sourceURL=__InjectedScript_NodePath.js
// Node paths: a description of a node (or range) from the document down that survives
// reloads and small page changes, written as a plain object and resolved back later, first by
// unique selectors and otherwise by a weighted search among children.
"use strict";

var WAS = globalThis.WAS || {};
if (!WAS.Assert) {
    const nothing = () => {};
    WAS.Assert = { isTrue: nothing, isType: nothing, optionalIsType: nothing, arrayContentIsType: nothing, optionalArrayContentIsType: nothing,
        isEnum: nothing, optionalIsEnum: nothing, isSubclass: nothing, notReached: nothing };
}

(function () {
// The DOM helpers read nodes through the platform's own getters and methods, taken here once:
// a page that overrides a property on its nodes cannot mislead the path. They are called with
// the node as `this` through these functions rather than as the node's own methods, so that
// nodes of a frame, whose prototypes are another window's, are read the same way.
function getter(prototype, name) {
    for (let p = prototype; p; p = Object.getPrototypeOf(p)) {
        const descriptor = Object.getOwnPropertyDescriptor(p, name);
        if (descriptor && descriptor.get) return descriptor.get;
    }
    return function () { return this[name]; };
}
const builtIn = {
    nodeType: getter(Node.prototype, "nodeType"),
    parentNode: getter(Node.prototype, "parentNode"),
    childNodes: getter(Node.prototype, "childNodes"),
    textContent: getter(Node.prototype, "textContent"),
    ownerDocument: getter(Node.prototype, "ownerDocument"),
    isConnected: getter(Node.prototype, "isConnected"),
    cloneNode: Node.prototype.cloneNode,
    tagName: getter(Element.prototype, "tagName"),
    id: getter(Element.prototype, "id"),
    outerHTML: getter(Element.prototype, "outerHTML"),
    shadowRoot: getter(Element.prototype, "shadowRoot"),
    getAttribute: Element.prototype.getAttribute,
    getBoundingClientRect: Element.prototype.getBoundingClientRect,
    elementQuerySelectorAll: Element.prototype.querySelectorAll,
    defaultView: getter(Document.prototype, "defaultView"),
    createRange: Document.prototype.createRange,
    data: getter(CharacterData.prototype, "data"),
    host: getter(ShadowRoot.prototype, "host"),
    contentDocument: getter(HTMLIFrameElement.prototype, "contentDocument"),
    // Looked up from the window itself, wherever the platform keeps the attribute.
    frameElement: getter(globalThis, "frameElement"),
    startContainer: getter(Range.prototype, "startContainer"),
    startOffset: getter(Range.prototype, "startOffset"),
    endContainer: getter(Range.prototype, "endContainer"),
    endOffset: getter(Range.prototype, "endOffset"),
    commonAncestorContainer: getter(Range.prototype, "commonAncestorContainer"),
    selectNode: Range.prototype.selectNode,
    selectNodeContents: Range.prototype.selectNodeContents,
    rangeBoundingClientRect: Range.prototype.getBoundingClientRect,
    trim: String.prototype.trim,
    split: String.prototype.split,
};

// The edit distance of two texts costs the product of their lengths, and a page's own texts
// can be long enough to stall it, so the table is kept to this many cells: within it only the
// diagonal band of `limit` edits either side is filled in. The distance is exact when it is at
// most `limit`, which is always the case for texts of up to several hundred characters; texts
// further apart than that count as different.
const SimilarityCells = 1000000;

function similarity(a, b) {
    if (!a && !b) return 1;
    if (!a || !b) return 0;
    if (a === b) return 1;
    const longer = a.length >= b.length ? a : b, shorter = longer === a ? b : a;
    const m = longer.length, n = shorter.length;
    const limit = Math.min(m, Math.floor((SimilarityCells / (n + 1) - 1) / 2));
    if (m - n > limit) return 0;
    // Row i holds the distances of shorter[0, i) to longer[0, j) for |j - i| <= limit, at j - i + limit.
    const width = 2 * limit + 1;
    let previous = new Array(width).fill(Infinity);
    for (let j = 0; j <= limit; ++j) previous[j + limit] = j;
    for (let i = 1; i <= n; ++i) {
        const current = new Array(width).fill(Infinity);
        for (let j = Math.max(0, i - limit); j <= Math.min(m, i + limit); ++j) {
            const d = j - i + limit;
            if (j === 0) { current[d] = i; continue; }
            const above = d + 1 < width ? previous[d + 1] : Infinity;
            const left = d > 0 ? current[d - 1] : Infinity;
            current[d] = Math.min(above + 1, left + 1, previous[d] + (shorter[i - 1] === longer[j - 1] ? 0 : 1));
        }
        previous = current;
    }
    const distance = previous[m - n + limit];
    return distance > limit ? 0 : 1 - distance / m;
}

// The helpers, one set per platform class. Each is a plain function of `this`; the path's own
// code calls them through `helper` below.
const helpers = {
    Node: {
        nodePath_nodeType() { return builtIn.nodeType.call(this); },
        nodePath_parentNode() { return builtIn.parentNode.call(this); },
        nodePath_childNodes() { return Array.from(builtIn.childNodes.call(this)); },
        nodePath_ownerDocument() { return builtIn.ownerDocument.call(this); },
        nodePath_isConnected() { return builtIn.isConnected.call(this); },
        nodePath_textContent() { return builtIn.textContent.call(this) || ""; },
        // Whitespace-only text and scripts do not count among siblings.
        nodePath_counts() {
            const type = builtIn.nodeType.call(this);
            if (type === Node.TEXT_NODE) return helper("String", "nodePath_trimmed", builtIn.data.call(this)) !== "";
            if (type === Node.ELEMENT_NODE) return builtIn.tagName.call(this) !== "SCRIPT";
            return true;
        },
        nodePath_countingChildren() { return helper("Node", "nodePath_childNodes", this).filter((n) => helper("Node", "nodePath_counts", n)); },
        nodePath_index() {
            const parent = builtIn.parentNode.call(this);
            let index = 0;
            if (parent) for (const sibling of builtIn.childNodes.call(parent)) { if (sibling === this) break; if (helper("Node", "nodePath_counts", sibling)) ++index; }
            return index;
        },
        nodePath_sourceMarkup() { return helper("Node", "nodePath_textContent", this); },
        nodePath_boundingClientRect() { return null; },
    },
    Element: {
        nodePath_tagName() { return builtIn.tagName.call(this); },
        nodePath_id() { return builtIn.id.call(this); },
        nodePath_classes() { return builtIn.getAttribute.call(this, "class") || ""; },
        // The element's own text: its text-node children, or its text content when it has no children.
        nodePath_ownText() {
            const children = Array.from(builtIn.childNodes.call(this));
            if (!children.length) return helper("String", "nodePath_trimmed", builtIn.textContent.call(this) || "");
            const own = children.filter((n) => builtIn.nodeType.call(n) === Node.TEXT_NODE).map((n) => builtIn.data.call(n)).join("");
            return helper("String", "nodePath_trimmed", own);
        },
        nodePath_sourceMarkup() { return builtIn.outerHTML.call(builtIn.cloneNode.call(this, false)); },
        nodePath_boundingClientRect() { return builtIn.getBoundingClientRect.call(this); },
        nodePath_shadowRoot() { return builtIn.shadowRoot.call(this); },
        nodePath_querySelectorAll(selector) {
            try { return Array.from(builtIn.elementQuerySelectorAll.call(this, selector)); } catch (e) { return []; }
        },
    },
    Document: {
        // The frame element this document's window sits in, if any.
        nodePath_frameElement() {
            const view = builtIn.defaultView.call(this);
            if (!view) return null;
            // Another window's getter is its own: where this one refuses that window, ask it.
            try { return builtIn.frameElement.call(view); } catch (e) { /* below */ }
            try { return view.frameElement; } catch (e) { return null; }
        },
        nodePath_createRange() { return builtIn.createRange.call(this); },
        nodePath_sourceMarkup() { return undefined; },
    },
    CharacterData: {
        nodePath_data() { return builtIn.data.call(this); },
        nodePath_sourceMarkup() { return builtIn.data.call(this); },
    },
    Text: {
        nodePath_boundingClientRect() {
            const range = builtIn.createRange.call(builtIn.ownerDocument.call(this));
            builtIn.selectNode.call(range, this);
            return builtIn.rangeBoundingClientRect.call(range);
        },
    },
    ShadowRoot: {
        nodePath_host() { return builtIn.host.call(this); },
        nodePath_sourceMarkup() { return undefined; },
    },
    HTMLIFrameElement: {
        // None when the frame's document cannot be reached (another origin, not loaded).
        nodePath_contentDocument() { try { return builtIn.contentDocument.call(this); } catch (e) { return null; } },
    },
    Range: {
        nodePath_startContainer() { return builtIn.startContainer.call(this); },
        nodePath_startOffset() { return builtIn.startOffset.call(this); },
        nodePath_endContainer() { return builtIn.endContainer.call(this); },
        nodePath_endOffset() { return builtIn.endOffset.call(this); },
        nodePath_commonAncestorContainer() { return builtIn.commonAncestorContainer.call(this); },
        // Whether the range still lies in this document's tree.
        nodePath_intersectsDocument(document_) {
            const container = builtIn.startContainer.call(this);
            if (!builtIn.isConnected.call(container)) return false;
            return container === document_ || builtIn.ownerDocument.call(container) === document_;
        },
        nodePath_selectNode(node) {
            try { builtIn.selectNode.call(this, node); } catch (e) { builtIn.selectNodeContents.call(this, node); }
        },
    },
    String: {
        nodePath_trimmed() { return builtIn.trim.call(this); },
        // Class lists are split at single spaces.
        nodePath_classList() { return builtIn.split.call(this, " ").filter(Boolean); },
        nodePath_similarity(other) { return similarity(String(this), other); },
    },
};
const classes = { Node, Element, Document, CharacterData, Text, ShadowRoot, HTMLIFrameElement, Range, String };
for (const [name, functions] of Object.entries(helpers)) {
    for (const [key, fn] of Object.entries(functions))
        Object.defineProperty(classes[name].prototype, key, { value: fn, writable: true, configurable: true, enumerable: false });
}

// A helper of a class called on a value, whatever window the value comes from.
function helper(className, name, value, ...rest) {
    if (className === "String") return helpers.String[name].call(String(value), ...rest);
    return helpers[className][name].call(value, ...rest);
}
// The helper of a node's own class: Text before CharacterData before Node, an iframe's before
// any element's.
function nodeHelper(node, name, ...rest) {
    const type = builtIn.nodeType.call(node);
    const order = [];
    if (type === Node.TEXT_NODE) order.push("Text", "CharacterData");
    else if (type === Node.COMMENT_NODE || type === Node.PROCESSING_INSTRUCTION_NODE || type === Node.CDATA_SECTION_NODE) order.push("CharacterData");
    else if (type === Node.ELEMENT_NODE) { if (isIFrame(node)) order.push("HTMLIFrameElement"); order.push("Element"); }
    else if (type === Node.DOCUMENT_NODE) order.push("Document");
    else if (type === Node.DOCUMENT_FRAGMENT_NODE && isShadowRoot(node)) order.push("ShadowRoot");
    order.push("Node");
    for (const className of order) if (helpers[className][name]) return helpers[className][name].call(node, ...rest);
    return undefined;
}
function isIFrame(node) { return builtIn.nodeType.call(node) === Node.ELEMENT_NODE && builtIn.tagName.call(node) === "IFRAME"; }
function isShadowRoot(node) {
    if (builtIn.nodeType.call(node) !== Node.DOCUMENT_FRAGMENT_NODE) return false;
    try { builtIn.host.call(node); return true; } catch (e) { return false; }
}
function isRange(value) { return Object.prototype.toString.call(value) === "[object Range]"; }

function describe(node) {
    const type = nodeHelper(node, "nodePath_nodeType");
    const component = { type, index: nodeHelper(node, "nodePath_index") };
    if (type === Node.ELEMENT_NODE) {
        component.tag = nodeHelper(node, "nodePath_tagName");
        const id = nodeHelper(node, "nodePath_id");
        if (id) component.id = id;
        const classes = nodeHelper(node, "nodePath_classes");
        if (classes) component.classes = classes;
        component.text = nodeHelper(node, "nodePath_ownText");
    } else if (type === Node.TEXT_NODE) {
        component.text = nodeHelper(node, "nodePath_data");
    }
    if (type !== Node.DOCUMENT_FRAGMENT_NODE) {
        try { const markup = nodeHelper(node, "nodePath_sourceMarkup"); if (markup !== undefined) component.sourceMarkup = markup; } catch (e) { /* none */ }
    }
    const rect = nodeHelper(node, "nodePath_boundingClientRect");
    if (rect) component.boundingClientRect = { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
    return component;
}

function componentsEqual(a, b) {
    return a.type === b.type && a.index === b.index && a.tag === b.tag && a.id === b.id && a.classes === b.classes && a.text === b.text;
}
function selectorOf(component) {
    return CSS.escape(component.tag.toLowerCase()) + (component.id ? "#" + CSS.escape(component.id) : "") +
        helper("String", "nodePath_classList", component.classes || "").map((c) => "." + CSS.escape(c)).join("");
}

function componentsFrom(node, stopNode) {
    const list = [];
    let current = node, crossings = 0;
    while (current && current !== stopNode) {
        list.push(describe(current));
        const type = nodeHelper(current, "nodePath_nodeType");
        if (type === Node.DOCUMENT_NODE) {
            const frame = nodeHelper(current, "nodePath_frameElement");
            if (!frame || ++crossings > 512) break;
            current = frame;
        } else if (isShadowRoot(current)) {
            if (++crossings > 512) break;
            current = nodeHelper(current, "nodePath_host");
        } else {
            current = nodeHelper(current, "nodePath_parentNode");
        }
    }
    return list.reverse();
}

function scoreChild(child, component) {
    let score = 0;
    const type = nodeHelper(child, "nodePath_nodeType");
    let exact = type === component.type;
    if (type === component.type) score += 1000;
    if (type === Node.ELEMENT_NODE) {
        const tag = nodeHelper(child, "nodePath_tagName"), id = nodeHelper(child, "nodePath_id") || undefined;
        if (tag === component.tag) score += 500; else exact = false;
        if (id === component.id) score += 200; else exact = false;
        const mine = helper("String", "nodePath_classList", nodeHelper(child, "nodePath_classes"));
        const theirs = helper("String", "nodePath_classList", component.classes || "");
        let overlap = 0;
        if (mine.length && theirs.length) overlap = (mine.filter((c) => theirs.includes(c)).length / mine.length) * (theirs.filter((c) => mine.includes(c)).length / theirs.length);
        else if (!mine.length && !theirs.length) overlap = 1;
        score += 100 * overlap;
        if (overlap !== 1) exact = false;
        const s = helper("String", "nodePath_similarity", nodeHelper(child, "nodePath_ownText"), component.text || "");
        score += 200 * s;
        if (s !== 1) exact = false;
    } else if (type === Node.TEXT_NODE) {
        const s = helper("String", "nodePath_similarity", nodeHelper(child, "nodePath_data"), component.text || "");
        score += 200 * s;
        if (s !== 1) exact = false;
    }
    return { score, exact };
}

// The counting child of `node` that best fits `component`: one that matches on every count at
// the component's position is taken at once; otherwise the highest score, the first of equal
// ones. A child must score above zero: none does when nothing fits, and resolution fails.
function bestChild(node, component) {
    let best = null, bestScore = Number.MIN_VALUE;
    const children = nodeHelper(node, "nodePath_countingChildren");
    for (let position = 0; position < children.length; ++position) {
        const { score, exact } = scoreChild(children[position], component);
        if (exact && position === component.index) return children[position];
        const total = score - 10 * Math.abs(position - component.index);
        if (total > bestScore) { best = children[position]; bestScore = total; }
    }
    return best;
}

// Walks `components` (the first stands for `root`) down from `root`. Each step moves to the
// node of one component, or of a run of element components at once through a unique selector;
// a step that reaches an iframe whose next component is a document, or a node whose next
// component is a document fragment, goes on in the frame's document or the node's shadow
// root, which stands for that next component.
function resolveComponents(components, root) {
    let current = root;
    let i = 1;
    while (i < components.length) {
        let reached = null, next = i + 1;
        if (nodeHelper(current, "nodePath_nodeType") === Node.ELEMENT_NODE) {
            let end = i;
            while (end < components.length && components[end].type === Node.ELEMENT_NODE) ++end;
            // ":scope > " keeps the run below this element, one level a component, so that a
            // deeper chain of the same tags elsewhere inside it does not count.
            for (let last = end; last > i; --last) {
                const found = nodeHelper(current, "nodePath_querySelectorAll", ":scope > " + components.slice(i, last).map(selectorOf).join(" > "));
                if (found.length === 1) { reached = found[0]; next = last; break; }
            }
        }
        if (!reached) reached = bestChild(current, components[i]);
        if (!reached) return null;
        const following = components[next];
        if (following && following.type === Node.DOCUMENT_NODE && isIFrame(reached)) {
            reached = nodeHelper(reached, "nodePath_contentDocument");
            if (!reached) return null;
            ++next;
        } else if (following && following.type === Node.DOCUMENT_FRAGMENT_NODE && nodeHelper(reached, "nodePath_nodeType") === Node.ELEMENT_NODE) {
            reached = nodeHelper(reached, "nodePath_shadowRoot");
            if (!reached) return null;
            ++next;
        }
        current = reached;
        i = next;
    }
    return current;
}

function documentOf(node) { return nodeHelper(node, "nodePath_nodeType") === Node.DOCUMENT_NODE ? node : nodeHelper(node, "nodePath_ownerDocument"); }

class NodePath {
    constructor(components, start, startOffset, end, endOffset) {
        this.components = components;
        this.startComponents = start || null;
        this.startOffset = startOffset;
        this.endComponents = end || null;
        this.endOffset = endOffset;
        this._range = null;
    }
    static from(nodeOrRange, stopNode) { return isRange(nodeOrRange) ? NodePath.fromRange(nodeOrRange, stopNode) : NodePath.fromNode(nodeOrRange, stopNode); }
    static fromNode(node, stopNode) {
        const path = new NodePath(componentsFrom(node, stopNode));
        const range = helper("Document", "nodePath_createRange", documentOf(node) || document);
        helper("Range", "nodePath_selectNode", range, node);
        path._range = new WeakRef(range);
        return path;
    }
    static fromRange(range, stopNode) {
        const startContainer = helper("Range", "nodePath_startContainer", range), endContainer = helper("Range", "nodePath_endContainer", range);
        const startOffset_ = helper("Range", "nodePath_startOffset", range), endOffset_ = helper("Range", "nodePath_endOffset", range);
        const startIsText = nodeHelper(startContainer, "nodePath_nodeType") === Node.TEXT_NODE;
        if (startContainer === endContainer && !startIsText && endOffset_ - startOffset_ === 1)
            return NodePath.fromNode(nodeHelper(startContainer, "nodePath_childNodes")[startOffset_], stopNode);
        const common = helper("Range", "nodePath_commonAncestorContainer", range);
        const below = (node) => componentsFrom(node, common);
        let start = null, startOffset, end = null, endOffset;
        const startChild = startIsText ? null : nodeHelper(startContainer, "nodePath_childNodes")[startOffset_];
        if (startChild) start = below(startChild);
        else if (startContainer !== common) { start = below(startContainer); startOffset = startOffset_; }
        if (endContainer !== common) { end = below(endContainer); endOffset = endOffset_; }
        const path = new NodePath(componentsFrom(common, stopNode), start, startOffset, end, endOffset);
        path._range = new WeakRef(range.cloneRange());
        return path;
    }
    static fromObjectRepresentation(object) {
        if (Array.isArray(object)) return new NodePath(object);
        return new NodePath(object.pathComponents, object.startContainerAdditionalComponents, object.startContainerOffset,
            object.endContainerAdditionalComponents, object.endContainerOffset);
    }
    static nodePathIsKnownFormControlInputElement(object) {
        const components = Array.isArray(object) ? object : object && object.pathComponents;
        const last = components && components[components.length - 1];
        return !!(last && last.tag && ["INPUT", "SELECT", "TEXTAREA"].includes(last.tag.toUpperCase()));
    }
    get pathComponents() { return this.components; }
    get objectRepresentation() {
        const object = { pathComponents: this.components };
        if (this.startComponents) { object.startContainerAdditionalComponents = this.startComponents; object.startContainerOffset = this.startOffset; }
        if (this.endComponents) { object.endContainerAdditionalComponents = this.endComponents; object.endContainerOffset = this.endOffset; }
        return object;
    }
    toString() { return JSON.stringify(this.objectRepresentation); }
    equals(other) {
        const same = (a, b) => (!a && !b) || (a && b && a.length === b.length && a.every((c, i) => componentsEqual(c, b[i])));
        return !!other && same(this.components, other.components) && same(this.startComponents, other.startComponents) &&
            same(this.endComponents, other.endComponents) && this.startOffset === other.startOffset && this.endOffset === other.endOffset;
    }
    get userFriendlySummary() {
        const last = this.components[this.components.length - 1];
        if (!last) return "";
        if (last.type === Node.TEXT_NODE) return helper("String", "nodePath_trimmed", last.text || "");
        const tag = (last.tag || "").toLowerCase();
        return last.text ? tag + ": \"" + helper("String", "nodePath_trimmed", last.text) + "\"" : tag;
    }
    resolvedRangeInDocument(document_) {
        const remembered = this._range && this._range.deref();
        if (remembered && helper("Range", "nodePath_intersectsDocument", remembered, document_)) return remembered;
        const node = resolveComponents(this.components, document_);
        if (!node) return null;
        // The node may lie in a frame's document: the range is made there.
        const range = helper("Document", "nodePath_createRange", documentOf(node) || document_);
        if (this.startComponents || this.endComponents) {
            const startNode = this.startComponents ? resolveComponents([describe(node)].concat(this.startComponents), node) : node;
            const endNode = this.endComponents ? resolveComponents([describe(node)].concat(this.endComponents), node) : node;
            if (!startNode || !endNode) return null;
            if (this.startOffset) range.setStart(startNode, this.startOffset); else range.setStartBefore(startNode);
            if (this.endOffset !== undefined) range.setEnd(endNode, this.endOffset); else range.setEndAfter(endNode);
        } else {
            helper("Range", "nodePath_selectNode", range, node);
        }
        this._range = new WeakRef(range);
        return range;
    }
}
WAS.NodePath = NodePath;
})();
0;
