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
// The platform's own getters: a page that overrides a property on its nodes cannot mislead
// the path.
const getter = (prototype, name) => Object.getOwnPropertyDescriptor(prototype, name).get;
const nodeType = getter(Node.prototype, "nodeType");
const parentNode = getter(Node.prototype, "parentNode");
const childNodes = getter(Node.prototype, "childNodes");
const tagName = getter(Element.prototype, "tagName");
const elementID = getter(Element.prototype, "id");
const textContent = getter(Node.prototype, "textContent");
const characterData = getter(CharacterData.prototype, "data");
const shadowHost = getter(ShadowRoot.prototype, "host");
const shadowRootOf = getter(Element.prototype, "shadowRoot");
const outerHTML = getter(Element.prototype, "outerHTML");
const defaultView = getter(Document.prototype, "defaultView");
const contentDocument = getter(HTMLIFrameElement.prototype, "contentDocument");
const getAttribute = Element.prototype.getAttribute;

Node.prototype.nodePath_nodeType = function () { return nodeType.call(this); };
Node.prototype.nodePath_parentNode = function () { return parentNode.call(this); };
Node.prototype.nodePath_countingChildren = function () {
    return Array.from(childNodes.call(this)).filter((n) => n.nodePath_counts());
};
Node.prototype.nodePath_counts = function () {
    const type = nodeType.call(this);
    if (type === Node.TEXT_NODE) return characterData.call(this).trim() !== "";
    if (type === Node.ELEMENT_NODE) return tagName.call(this) !== "SCRIPT";
    return true;
};

function classesOf(element) { return getAttribute.call(element, "class") || ""; }
function ownText(element) {
    const children = Array.from(childNodes.call(element));
    if (!children.length) return (textContent.call(element) || "").trim();
    return children.filter((n) => nodeType.call(n) === Node.TEXT_NODE).map((n) => characterData.call(n)).join("").trim();
}
function cssEscape(s) { return CSS.escape(s); }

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

function describe(node) {
    const type = nodeType.call(node);
    const parent = parentNode.call(node);
    let index = 0;
    if (parent) for (const sibling of childNodes.call(parent)) { if (sibling === node) break; if (sibling.nodePath_counts()) ++index; }
    const component = { type, index };
    if (type === Node.ELEMENT_NODE) {
        component.tag = tagName.call(node);
        const id = elementID.call(node);
        if (id) component.id = id;
        const classes = classesOf(node);
        if (classes) component.classes = classes;
        component.text = ownText(node);
    } else if (type === Node.TEXT_NODE) {
        component.text = characterData.call(node);
    }
    if (type !== Node.DOCUMENT_FRAGMENT_NODE && type !== Node.DOCUMENT_NODE) {
        try { component.sourceMarkup = type === Node.ELEMENT_NODE ? outerHTML.call(node.cloneNode(false)) : (textContent.call(node) || ""); } catch (e) { /* none */ }
    }
    let rect = null;
    if (type === Node.ELEMENT_NODE) rect = node.getBoundingClientRect();
    else if (type === Node.TEXT_NODE) { const r = document.createRange(); r.selectNode(node); rect = r.getBoundingClientRect(); }
    if (rect) component.boundingClientRect = { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
    return component;
}

function componentsEqual(a, b) {
    return a.type === b.type && a.index === b.index && a.tag === b.tag && a.id === b.id && a.classes === b.classes && a.text === b.text;
}
function selectorOf(component) {
    return cssEscape(component.tag.toLowerCase()) + (component.id ? "#" + cssEscape(component.id) : "") +
        (component.classes ? component.classes.split(" ").filter(Boolean).map((c) => "." + cssEscape(c)).join("") : "");
}

function componentsFrom(node, stopNode) {
    const list = [];
    let current = node, crossings = 0;
    while (current && current !== stopNode) {
        list.push(describe(current));
        const type = nodeType.call(current);
        if (type === Node.DOCUMENT_NODE) {
            const view = defaultView.call(current);
            const frame = view && view.frameElement;
            if (!frame || ++crossings > 512) break;
            current = frame;
        } else if (type === Node.DOCUMENT_FRAGMENT_NODE && current instanceof ShadowRoot) {
            if (++crossings > 512) break;
            current = shadowHost.call(current);
        } else {
            current = parentNode.call(current);
        }
    }
    return list.reverse();
}

function scoreChild(child, component) {
    let score = 0;
    const type = nodeType.call(child);
    let exact = type === component.type;
    if (type === component.type) score += 1000;
    if (type === Node.ELEMENT_NODE) {
        const tag = tagName.call(child), id = elementID.call(child) || undefined, classes = classesOf(child);
        if (tag === component.tag) score += 500; else exact = false;
        if (id === component.id) score += 200; else exact = false;
        const mine = classes.split(" ").filter(Boolean), theirs = (component.classes || "").split(" ").filter(Boolean);
        let overlap = 0;
        if (mine.length && theirs.length) overlap = (mine.filter((c) => theirs.includes(c)).length / mine.length) * (theirs.filter((c) => mine.includes(c)).length / theirs.length);
        else if (!mine.length && !theirs.length) overlap = 1;
        score += 100 * overlap;
        if (overlap !== 1) exact = false;
        const s = similarity(ownText(child), component.text || "");
        score += 200 * s;
        if (s !== 1) exact = false;
    } else if (type === Node.TEXT_NODE) {
        const s = similarity(characterData.call(child), component.text || "");
        score += 200 * s;
        if (s !== 1) exact = false;
    }
    return { score, exact };
}

function resolveComponents(components, document_) {
    let current = document_;
    for (let i = 1; i < components.length; ++i) {
        const component = components[i];
        if (nodeType.call(current) === Node.ELEMENT_NODE || nodeType.call(current) === Node.DOCUMENT_NODE || current instanceof ShadowRoot) {
            let end = i;
            while (end < components.length && components[end].type === Node.ELEMENT_NODE) ++end;
            let moved = false;
            for (let last = end; last > i; --last) {
                const selector = (nodeType.call(current) === Node.ELEMENT_NODE ? ":scope > " : "") + components.slice(i, last).map(selectorOf).join(" > ");
                let found = [];
                try { found = current.querySelectorAll(selector); } catch (e) { found = []; }
                if (found.length === 1) { current = found[0]; i = last - 1; moved = true; break; }
            }
            if (moved) { current = step(current, components[i + 1]); if (!current) return null; continue; }
        }
        const children = current.nodePath_countingChildren();
        let best = null, bestScore = -Infinity;
        children.forEach((child, position) => {
            const { score, exact } = scoreChild(child, component);
            const total = score - 10 * Math.abs(position - component.index);
            if (exact && position === component.index && bestScore !== Infinity) { best = child; bestScore = Infinity; }
            else if (total > bestScore) { best = child; bestScore = total; }
        });
        if (!best) return null;
        current = step(best, components[i + 1]);
        if (!current) return null;
    }
    return current;
}

function step(node, next) {
    if (!next) return node;
    if (node instanceof HTMLIFrameElement && next.type === Node.DOCUMENT_NODE) {
        let inner = null;
        try { inner = contentDocument.call(node); } catch (e) { inner = null; }
        return inner;
    }
    if (next.type === Node.DOCUMENT_FRAGMENT_NODE && nodeType.call(node) === Node.ELEMENT_NODE) return shadowRootOf.call(node);
    return node;
}

class NodePath {
    constructor(components, start, startOffset, end, endOffset) {
        this.components = components;
        this.startComponents = start || null;
        this.startOffset = startOffset;
        this.endComponents = end || null;
        this.endOffset = endOffset;
        this._range = null;
    }
    static from(nodeOrRange, stopNode) { return nodeOrRange instanceof Range ? NodePath.fromRange(nodeOrRange, stopNode) : NodePath.fromNode(nodeOrRange, stopNode); }
    static fromNode(node, stopNode) {
        const path = new NodePath(componentsFrom(node, stopNode));
        const range = (node.ownerDocument || document).createRange();
        try { range.selectNode(node); } catch (e) { range.selectNodeContents(node); }
        path._range = new WeakRef(range);
        return path;
    }
    static fromRange(range, stopNode) {
        if (range.startContainer === range.endContainer && nodeType.call(range.startContainer) !== Node.TEXT_NODE && range.endOffset - range.startOffset === 1)
            return NodePath.fromNode(childNodes.call(range.startContainer)[range.startOffset], stopNode);
        const common = range.commonAncestorContainer;
        const below = (node) => componentsFrom(node, common);
        let start = null, startOffset, end = null, endOffset;
        if (nodeType.call(range.startContainer) !== Node.TEXT_NODE && childNodes.call(range.startContainer)[range.startOffset]) start = below(childNodes.call(range.startContainer)[range.startOffset]);
        else if (range.startContainer !== common) { start = below(range.startContainer); startOffset = range.startOffset; }
        if (range.endContainer !== common) { end = below(range.endContainer); endOffset = range.endOffset; }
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
        if (last.type === Node.TEXT_NODE) return (last.text || "").trim();
        const tag = (last.tag || "").toLowerCase();
        return last.text ? tag + ": \"" + last.text.trim() + "\"" : tag;
    }
    resolvedRangeInDocument(document_) {
        const remembered = this._range && this._range.deref();
        if (remembered && remembered.startContainer.isConnected && remembered.startContainer.ownerDocument === document_) return remembered;
        const node = resolveComponents(this.components, document_);
        if (!node) return null;
        const range = document_.createRange();
        if (this.startComponents || this.endComponents) {
            const startNode = this.startComponents ? resolveComponents([describe(node)].concat(this.startComponents), node) : node;
            const endNode = this.endComponents ? resolveComponents([describe(node)].concat(this.endComponents), node) : node;
            if (!startNode || !endNode) return null;
            if (this.startOffset) range.setStart(startNode, this.startOffset); else range.setStartBefore(startNode);
            if (this.endOffset !== undefined) range.setEnd(endNode, this.endOffset); else range.setEndAfter(endNode);
        } else {
            try { range.selectNode(node); } catch (e) { range.selectNodeContents(node); }
        }
        this._range = new WeakRef(range);
        return range;
    }
}
WAS.NodePath = NodePath;
})();
0;
