#!/usr/bin/env python3
"""Trains the page element classifier from the labelled pages beside this script.

    Panemoor/PasswordChangeClassifier/Training/train.py [--check]

Reads pages/train/*.html and pages/heldout/*.html (small sign-in, one-time-code and
change-password pages whose interactive elements carry data-label="<label raw value>"; an
element without one is "other"), extracts each page's element lines as the web engine's text
extraction writes them, and computes every line's features exactly as the classifier does
(KRTPasswordChangeClassifierLineFeatures and KRTPasswordChangeClassifierHashing). It then
trains a linear softmax classifier on the training pages and writes:

- Panemoor/Resources/KRTAutomaticPasswordChangeClassifierPipeline.json   the pipeline
- Panemoor/Resources/KRTAutomaticPasswordChangeClassifierIDF.bin         the IDF table
- Panemoor/Resources/KRTAutomaticPasswordChangeElementClassifier.mlmodelc/model.json
- element-lines.json beside this script: every page's element text and labels, and for the
  held-apart pages what this script's copy of the model predicts for each node, which the
  classifier's accuracy test compares with its own predictions.

Plain Python 3 of the standard library; deterministic (fixed seed), so a rerun on the same pages
writes the same files. --check trains and reports without writing anything.
"""

import argparse
import array
import glob
import html.parser
import json
import math
import os
import random
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.normpath(os.path.join(HERE, "..", "..", "Resources"))

LABELS = [
    "alternate_auth", "current_password", "decline_or_skip", "email_reset_link", "forgot_password", "new_password",
    "one_time_code", "other", "password_change_navigation", "send_one_time_code", "submit_or_advance", "username_or_email",
]
ATTRIBUTE_KEYS = [
    "has_secure", "has_autofilled", "has_required", "has_url", "has_label", "has_name", "has_placeholder", "has_value",
    "has_minlength", "has_maxlength", "has_autocomplete", "is_active_state",
]
HASH_SEED = 20260101
BUCKETS = {"line_word": 1024, "line_char": 2048, "ctx_word": 512, "ctx_wide": 512}
NGRAMS = {"line_word": [1, 2], "line_char": [2, 4], "ctx_word": [1, 2], "ctx_wide": [1, 1]}
DEFAULT_THRESHOLD = 0.4
EPOCHS = 60
LEARNING_RATE = 0.5
L2 = 1e-4

# ---- Element lines from HTML ------------------------------------------------------------------

VOID = {"input", "img", "br", "hr", "meta", "link"}
CONTAINERS = {"form": "form", "section": "section", "nav": "navigation", "ul": "list", "ol": "list", "dialog": "overlay"}
TEXT_ELEMENTS = {"p", "span", "label", "div", "legend", "small", "strong", "li"}


class Element:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        parts = []
        for child in self.children:
            parts.append(child if isinstance(child, str) else child.text())
        return " ".join(" ".join(parts).split())


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Element("root", {}, None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        element = Element(tag, attrs, self.current)
        self.current.children.append(element)
        if tag not in VOID:
            self.current = element

    def handle_endtag(self, tag):
        node = self.current
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.current = node.parent

    def handle_data(self, data):
        if data.strip():
            self.current.children.append(data.strip())


def quoted(text):
    return "'" + text.replace("'", "\u2019") + "'"


def attribute_words(element):
    a = element.attrs
    words = []
    for key in ("name", "placeholder", "aria-label", "autocomplete", "minlength", "maxlength", "role", "title"):
        if key in a and a[key] is not None:
            value = a[key]
            words.append(f"{key}={quoted(value) if key in ('placeholder', 'aria-label', 'title') else value}")
    if "value" in a and a.get("type") not in ("submit", "button"):
        words.append(f"value={quoted(a['value'])}")
    if "required" in a:
        words.append("required")
    return words


class Extraction:
    """The element lines of one page and the label of each node."""

    def __init__(self, root):
        self.lines, self.labels, self.next_uid = [], {}, 1
        for child in root.children:
            self.emit(child, 0)

    def node(self, element, depth, kind, extra):
        uid = str(self.next_uid)
        self.next_uid += 1
        self.labels[uid] = element.attrs.get("data-label") or "other"
        self.lines.append("\t" * depth + " ".join([kind, f"uid={uid}"] + extra))

    def emit(self, element, depth):
        if isinstance(element, str):
            self.lines.append("\t" * depth + quoted(element))
            return
        tag, a = element.tag, element.attrs
        if tag == "input":
            kind = a.get("type", "text")
            if kind in ("submit", "button"):
                self.node(element, depth, "button", [quoted(a.get("value", "Submit"))] + attribute_words(element))
            elif kind == "checkbox":
                self.node(element, depth, "checkbox", attribute_words(element))
            elif kind == "hidden":
                return
            else:
                self.node(element, depth, "textbox", (["secure"] if kind == "password" else []) + attribute_words(element))
        elif tag == "button":
            self.node(element, depth, "button", [quoted(element.text())] + attribute_words(element))
        elif tag == "a":
            self.node(element, depth, "link", [f"url={a.get('href', '')}", quoted(element.text())] + attribute_words(element))
        elif tag == "select":
            self.node(element, depth, "select", attribute_words(element))
        elif tag == "img":
            self.lines.append("\t" * depth + "image " + quoted(a.get("alt", "")))
        elif tag in ("h1", "h2", "h3", "h4"):
            self.lines.append("\t" * depth + "heading " + quoted(element.text()))
        elif tag in CONTAINERS or a.get("role") == "dialog":
            words = [CONTAINERS.get(tag, "overlay")] + ([f"role={a['role']}"] if "role" in a else [])
            if "aria-label" in a:
                words.append(f"aria-label={quoted(a['aria-label'])}")
            self.lines.append("\t" * depth + " ".join(words))
            for child in element.children:
                self.emit(child, depth + 1)
        else:
            # Text-bearing and other wrappers add no line of their own.
            for child in element.children:
                self.emit(child, depth)


def extract(path):
    parser = PageParser()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    return Extraction(parser.root)


# ---- The classifier's features (the same rules as the C++ code) --------------------------------

NODE_IDENTIFIER = re.compile(r"\buid=[\w-]+")
URL_ATTRIBUTE = re.compile(r"\burl=(\S+)")
ELEMENT_TYPE = re.compile(r"^\s*(\w+)")
WORD_TOKEN = re.compile(r"\w\w+")
SECURE, AUTOFILLED, REQUIRED = re.compile(r"\bsecure\b"), re.compile(r"\bautofilled\b"), re.compile(r"\brequired\b")
VALUE_ATTRIBUTE = re.compile(r"\bvalue=")
ACTIVE_STATE = re.compile(r"\b(?:aria-selected|selected|aria-pressed|aria-current)=(?:true|page|step|location|date|time)\b")
NON_CLASSIFIED_ROLE = re.compile(r"\brole=(?:switch|dialog|combobox|group|region|presentation|none|tablist)\b")
QUOTED_TEXT = re.compile(r"['\"][^'\"]*['\"]")
LABEL_ATTRIBUTE = re.compile(r"\b(?:aria-)?label[=,]")
ROLE_ATTRIBUTE = re.compile(r"\brole=['\"]?([\w-]+)['\"]?")
LEADING_TOKEN = re.compile(r"^([\w-]+)")
QUOTED_LINE = re.compile(r"^\s*'([^']*)'\s*$")
PLACEHOLDER_VALUE = re.compile(
    "^(?:[\\-\u2013\u2014\u2022\u00b7]+|\\*+|x+|N/A|None|Not (?:set|verified|added)|.+@.+\\..+|\\d[\\d\\s\\-+().]*)$", re.I)
SINGLE_QUOTED_TEXT = re.compile(r"'([^']*)'")
VISIBLE_TEXT_ATTRIBUTE = re.compile(
    r"\b(?:title|aria-label|label|aria-labelledby|aria-describedby|placeholder|alt|name)=('[^']*'|\"[^\"]*\"|\S+)")
CONSTRAINED_INPUT = re.compile(r"\b(?:autocomplete=(?!off\b)\S+|maxlength=\d+|minlength=\d+|describedby=\S+)")
NON_CLASSIFIED_TYPES = {"scrollable", "image", "iframe", "select"}
CONTAINER_TYPES = {"scrollable", "overlay", "root", "form", "list", "section", "navigation"}
STRUCTURAL_ROLES = {"list", "list-item", "listitem", "group", "presentation", "none", "tablist"}


def trim_spaces(text):
    return text.strip(" \t\u00a0\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u202f\u205f\u3000")


def tabs(line):
    return len(line) - len(line.lstrip("\t"))


def is_other_element_line(line):
    rest = line.lstrip()
    return not rest.startswith("uid=") and "uid=" in line


def is_value_text(text):
    m = QUOTED_LINE.search(text)
    if not m:
        return False
    value = trim_spaces(m.group(1))
    if not value:
        return True
    return len(value) <= 60 and bool(PLACEHOLDER_VALUE.search(value))


def is_descriptive(text):
    if not text:
        return False
    if LABEL_ATTRIBUTE.search(text):
        return True
    if QUOTED_TEXT.search(ROLE_ATTRIBUTE.sub("", text)):
        return True
    m = ROLE_ATTRIBUTE.search(text) or LEADING_TOKEN.search(text)
    if not m:
        return True
    return m.group(1).lower() not in STRUCTURAL_ROLES


def normalizing_urls(text):
    return URL_ATTRIBUTE.sub(lambda m: "url=" + m.group(1).rsplit("/", 1)[-1], text)


def visible_texts(line):
    texts = set()
    for m in SINGLE_QUOTED_TEXT.finditer(line):
        if trim_spaces(m.group(1)):
            texts.add(trim_spaces(m.group(1)))
    for m in VISIBLE_TEXT_ATTRIBUTE.finditer(line):
        value = m.group(1)
        if value[:1] in ("'", '"'):
            value = value[1:-1]
        if trim_spaces(value):
            texts.add(trim_spaces(value))
    return texts


def preceding(lines, index, limit):
    """The texts that would describe the line, nearest first, and the one left pending."""
    depth, pending, found = tabs(lines[index]), None, []
    for i in range(index - 1, -1, -1):
        if len(found) >= limit:
            break
        line = lines[i]
        candidate = line.strip()
        if not candidate or tabs(line) > depth:
            continue
        if tabs(line) == depth:
            if is_other_element_line(line) or not is_descriptive(candidate):
                continue
            if pending is not None:
                found.append(candidate + " " + pending)
                pending = None
            elif is_value_text(candidate):
                pending = candidate
            else:
                found.append(candidate)
        elif is_descriptive(candidate):
            found.append(candidate + " " + pending if pending is not None else candidate)
            pending = None
    return found, pending


def preceding_context(lines, index):
    if index <= 0 or index >= len(lines):
        return ""
    found, pending = preceding(lines, index, 1)
    return found[0] if found else (pending or "")


def preceding_contexts(lines, index, limit):
    if index < 1 or index >= len(lines) or limit < 1:
        return []
    return list(reversed(preceding(lines, index, limit)[0]))


def leading_whitespace(line):
    return len(line) - len(line.lstrip())


def child_text(lines, index, element_type):
    if element_type in CONTAINER_TYPES:
        return ""
    indent, texts = leading_whitespace(lines[index]), []
    for line in lines[index + 1:]:
        if len(texts) >= 3 or not line.strip() or leading_whitespace(line) <= indent:
            break
        if "uid=" not in line:
            texts.append(line.strip())
    return " ".join(texts)


def normalized(text):
    return normalizing_urls(NODE_IDENTIFIER.sub("[UID]", text).strip()).lower()


def attribute_flags(line):
    tests = {
        "has_secure": lambda: SECURE.search(line), "has_autofilled": lambda: AUTOFILLED.search(line),
        "has_required": lambda: REQUIRED.search(line), "has_url": lambda: "url=" in line, "has_label": lambda: "label=" in line,
        "has_name": lambda: "name=" in line, "has_placeholder": lambda: "placeholder=" in line,
        "has_value": lambda: VALUE_ATTRIBUTE.search(line), "has_minlength": lambda: "minlength=" in line,
        "has_maxlength": lambda: "maxlength=" in line, "has_autocomplete": lambda: "autocomplete=" in line,
        "is_active_state": lambda: ACTIVE_STATE.search(line),
    }
    return [1 if tests[key]() else 0 for key in ATTRIBUTE_KEYS]


def line_features(lines, index):
    line = lines[index]
    m = ELEMENT_TYPE.search(line)
    element_type = m.group(1).lower() if m else ""
    child = child_text(lines, index, element_type)
    line_text = normalized(line + " " + child if child else line)
    wide = ""
    if element_type in ("button", "link"):
        texts = visible_texts(line_text)
        says_enough = CONSTRAINED_INPUT.search(line_text) or len(texts) >= 2 or (len(texts) == 1 and len(next(iter(texts))) > 12)
        if not says_enough:
            contexts = preceding_contexts(lines, index, 2)
            wide = normalized(" ".join(contexts)) if contexts else ""
    return {"line": line_text, "context": normalized(preceding_context(lines, index)), "wide": wide, "type": element_type,
            "attributes": attribute_flags(line)}


def word_ngrams(text, low, high):
    tokens = WORD_TOKEN.findall(text.lower())
    grams = list(tokens) if low == 1 else []
    for n in range(max(low, 2), high + 1):
        grams += [" ".join(tokens[i:i + n]) for i in range(len(tokens) - n + 1)]
    return grams


def char_ngrams(text, low, high):
    grams = []
    for word in text.lower().split():
        padded = " " + word + " "
        for n in range(low, high + 1):
            if len(padded) <= n:
                grams.append(padded)
                break
            grams += [padded[i:i + n] for i in range(len(padded) - n + 1)]
    return grams


def murmur3(data, seed):
    c1, c2, mask = 0xcc9e2d51, 0x1b873593, 0xffffffff
    rotl = lambda x, r: ((x << r) | (x >> (32 - r))) & mask
    h, blocks = seed, len(data) // 4
    for i in range(blocks):
        k = int.from_bytes(data[4 * i:4 * i + 4], "little")
        k = rotl((k * c1) & mask, 15) * c2 & mask
        h = (rotl(h ^ k, 13) * 5 + 0xe6546b64) & mask
    tail, k = data[4 * blocks:], 0
    if len(tail) >= 3:
        k ^= tail[2] << 16
    if len(tail) >= 2:
        k ^= tail[1] << 8
    if tail:
        k ^= tail[0]
        h ^= rotl((k * c1) & mask, 15) * c2 & mask
    h ^= len(data)
    h = ((h ^ (h >> 16)) * 0x85ebca6b) & mask
    h = ((h ^ (h >> 13)) * 0xc2b2ae35) & mask
    return h ^ (h >> 16)


def bucket(gram, count):
    h = murmur3(gram.encode("utf-8"), HASH_SEED)
    signed = h - (1 << 32) if h & 0x80000000 else h
    return abs(signed) % count


def block_ngrams(features):
    """Each hashed block's n-grams, in block order."""
    return {
        "line_word": word_ngrams(features["line"], *NGRAMS["line_word"]),
        "line_char": char_ngrams(features["line"], *NGRAMS["line_char"]),
        "ctx_word": word_ngrams(features["context"], *NGRAMS["ctx_word"]),
        "ctx_wide": word_ngrams(features["wide"], *NGRAMS["ctx_wide"]) if features["wide"] else [],
    }


def half(value):
    """The value as the IDF table stores it (binary16)."""
    return struct.unpack("<e", struct.pack("<e", value))[0]


# ---- Training --------------------------------------------------------------------------------


def load_pages(split):
    pages = []
    for path in sorted(glob.glob(os.path.join(HERE, "pages", split, "*.html"))):
        extraction = extract(path)
        name = os.path.splitext(os.path.basename(path))[0]
        for uid, label in extraction.labels.items():
            if label not in LABELS:
                sys.exit(f"{path}: node {uid} has the unknown label {label}")
        pages.append({"page": name, "lines": extraction.lines, "labels": extraction.labels})
    return pages


def examples(pages):
    """(page, uid, line index, features, label) of each node, as the classifier meets them."""
    out = []
    for page in pages:
        seen = set()
        for index, line in enumerate(page["lines"]):
            for uid in re.findall(r"\buid=([\w-]+)", line):
                if uid in seen:
                    continue
                seen.add(uid)
                features = line_features(page["lines"], index)
                if features["type"] in NON_CLASSIFIED_TYPES or NON_CLASSIFIED_ROLE.search(line):
                    continue
                out.append((page["page"], uid, index, features, page["labels"][uid]))
    return out


def layout(element_types):
    offsets, at = {}, 0
    for block in ("line_word", "line_char", "ctx_word", "ctx_wide"):
        offsets[block], at = at, at + BUCKETS[block]
    offsets["elem_enc"], at = at, at + len(element_types)
    offsets["attrs"], at = at, at + len(ATTRIBUTE_KEYS)
    return offsets, at


def inverse_document_frequencies(train):
    idf = {}
    for block in ("line_word", "line_char", "ctx_word", "ctx_wide"):
        df = [0] * BUCKETS[block]
        for example in train:
            for b in {bucket(g, BUCKETS[block]) for g in block_ngrams(example[3])[block]}:
                df[b] += 1
        n = len(train)
        idf[block] = [half(math.log((1 + n) / (1 + d)) + 1) for d in df]
    return idf


def sparse_input(features, idf, offsets, type_index, dim):
    entries = {}
    for block, grams in block_ngrams(features).items():
        counts = {}
        for g in grams:
            b = bucket(g, BUCKETS[block])
            counts[b] = counts.get(b, 0) + 1
        weights = {b: idf[block][b] * c for b, c in counts.items()}
        norm = math.sqrt(sum(w * w for w in weights.values()))
        if norm > 0:
            for b, w in weights.items():
                key = offsets[block] + b
                entries[key] = entries.get(key, 0.0) + w / norm
    if features["type"] in type_index:
        entries[offsets["elem_enc"] + type_index[features["type"]]] = 1.0
    for i, flag in enumerate(features["attributes"]):
        if flag:
            entries[offsets["attrs"] + i] = float(flag)
    return [(k, v) for k, v in sorted(entries.items()) if 0 <= k < dim]


def probabilities(weights, bias, x):
    scores = [bias[c] + sum(weights[c][k] * v for k, v in x) for c in range(len(LABELS))]
    top = max(scores)
    exps = [math.exp(s - top) for s in scores]
    total = sum(exps)
    return [e / total for e in exps]


def train_model(xs, ys, dim):
    rng = random.Random(HASH_SEED)
    weights = [array.array("d", [0.0]) * dim for _ in LABELS]
    bias = [0.0] * len(LABELS)
    order = list(range(len(xs)))
    for epoch in range(EPOCHS):
        rng.shuffle(order)
        rate = LEARNING_RATE / (1 + epoch * 0.1)
        for i in order:
            p = probabilities(weights, bias, xs[i])
            for c in range(len(LABELS)):
                g = p[c] - (1.0 if ys[i] == c else 0.0)
                bias[c] -= rate * g
                row = weights[c]
                for k, v in xs[i]:
                    row[k] -= rate * (g * v + L2 * row[k])
    return weights, bias


def best_f1_thresholds(predictions, ys):
    thresholds = {}
    for c, label in enumerate(LABELS):
        if label == "other":
            continue
        best = (-1.0, 1.0)
        for t in [x / 20 for x in range(4, 20)]:
            tp = sum(1 for (pc, pp), y in zip(predictions, ys) if pc == c and pp >= t and y == c)
            fp = sum(1 for (pc, pp), y in zip(predictions, ys) if pc == c and pp >= t and y != c)
            fn = sum(1 for y in ys if y == c) - tp
            f1 = 2 * tp / (2 * tp + fp + fn) if tp else 0.0
            if f1 > best[0]:
                best = (f1, t)
        thresholds[label] = best[1]
    return thresholds


def round_weight(w):
    return float(f"{w:.6g}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="train and report, write nothing")
    args = ap.parse_args()

    train_pages, heldout_pages = load_pages("train"), load_pages("heldout")
    train, heldout = examples(train_pages), examples(heldout_pages)
    element_types = sorted({e[3]["type"] for e in train if e[3]["type"]})
    type_index = {t: i for i, t in enumerate(element_types)}
    offsets, dim = layout(element_types)
    idf = inverse_document_frequencies(train)
    xs = [sparse_input(e[3], idf, offsets, type_index, dim) for e in train]
    ys = [LABELS.index(e[4]) for e in train]
    weights, bias = train_model(xs, ys, dim)
    weights = [[round_weight(w) for w in row] for row in weights]
    bias = [round_weight(b) for b in bias]

    def predict(x):
        p = probabilities(weights, bias, x)
        c = max(range(len(LABELS)), key=lambda k: (p[k], -k))
        return c, p[c]

    train_predictions = [predict(x) for x in xs]
    heldout_predictions = [predict(sparse_input(e[3], idf, offsets, type_index, dim)) for e in heldout]
    train_accuracy = sum(1 for (c, _), y in zip(train_predictions, ys) if c == y) / len(ys)
    heldout_labels = [LABELS.index(e[4]) for e in heldout]
    heldout_accuracy = sum(1 for (c, _), y in zip(heldout_predictions, heldout_labels) if c == y) / len(heldout)
    majority = max(set(heldout_labels), key=heldout_labels.count)
    baseline = heldout_labels.count(majority) / len(heldout)
    print(f"{len(train_pages)} training pages, {len(train)} nodes; {len(heldout_pages)} held-apart pages, {len(heldout)} nodes")
    print(f"accuracy: training {train_accuracy:.3f}, held apart {heldout_accuracy:.3f} "
          f"(majority class {LABELS[majority]}: {baseline:.3f})")
    if args.check:
        return

    pipeline = {
        "version": 1, "tokenizer": "element-lines", "hash_seed": HASH_SEED, "alternate_sign": False, "idf_dtype": "float16",
        "weight_precision": "float32", "classes": LABELS, "attribute_keys": ATTRIBUTE_KEYS, "element_types": element_types,
        "feature_offsets": offsets, "feature_dim": dim, "hash_feature_counts": BUCKETS, "ngram_ranges": NGRAMS,
        "default_thresholds": {label: DEFAULT_THRESHOLD for label in LABELS if label != "other"},
        "best_f1_thresholds": best_f1_thresholds(train_predictions, ys),
    }
    with open(os.path.join(RESOURCES, "KRTAutomaticPasswordChangeClassifierPipeline.json"), "w") as f:
        json.dump(pipeline, f, indent=1, sort_keys=True)
        f.write("\n")
    with open(os.path.join(RESOURCES, "KRTAutomaticPasswordChangeClassifierIDF.bin"), "wb") as f:
        for block in ("line_word", "line_char", "ctx_word", "ctx_wide"):
            f.write(struct.pack(f"<{len(idf[block])}e", *idf[block]))
    model_dir = os.path.join(RESOURCES, "KRTAutomaticPasswordChangeElementClassifier.mlmodelc")
    os.makedirs(model_dir, exist_ok=True)
    with open(os.path.join(model_dir, "model.json"), "w") as f:
        json.dump({"format": "linear-softmax", "inputLength": dim, "classLabels": LABELS, "weights": weights, "bias": bias}, f,
                  separators=(",", ":"))
        f.write("\n")

    expected = {}
    for e, (c, p) in zip(heldout, heldout_predictions):
        expected.setdefault(e[0], {})[e[1]] = {"label": LABELS[c], "probability": round(p, 6)}
    data = {
        "train": [{"page": p["page"], "elementText": "\n".join(p["lines"]), "labels": p["labels"]} for p in train_pages],
        "heldout": [{"page": p["page"], "elementText": "\n".join(p["lines"]), "labels": p["labels"],
                     "predicted": expected.get(p["page"], {})} for p in heldout_pages],
    }
    with open(os.path.join(HERE, "element-lines.json"), "w") as f:
        json.dump(data, f, indent=1, sort_keys=True, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
