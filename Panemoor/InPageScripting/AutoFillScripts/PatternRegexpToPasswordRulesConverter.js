//# sourceURL=__InjectedScript_PatternRegexpToPasswordRulesConverter.js
// Turns the simple pattern attributes that sites put on password fields into the password
// rules language. Anything it does not understand gives null: a wrong rule is worse than none.
"use strict";

var PatternRegexpToPasswordRulesConverter = (function () {
const LookaheadPattern = /\(\?=\.\*(?:\[((?:\\.|[^\]\\])*)\]|\\([dDwWsS]))\)/g;

// The class body is read atom by atom (an escape is one atom), so that a range right after
// another is seen too; a range starts at an unescaped character followed by an unescaped "-"
// and another atom, and an escaped "-" is a member.
function hasUnsupportedRange(body) {
    const atoms = body.match(/\\.|[^\\]/gs) || [];
    for (let i = 0; i + 2 < atoms.length; ++i) {
        if (atoms[i].length !== 1 || atoms[i + 1] !== "-") continue;
        const range = atoms[i] + "-" + atoms[i + 2];
        if (range !== "a-z" && range !== "A-Z" && range !== "0-9") return true;
        i += 2;
    }
    return false;
}

function customClass(characters) {
    let chars = [...new Set(characters)];
    if (!chars.length) return "";
    if (chars.includes("-")) chars = ["-"].concat(chars.filter((c) => c !== "-"));
    if (chars.includes("]")) chars = chars.filter((c) => c !== "]").concat(["]"]);
    return "[" + chars.join("") + "]";
}

function remainingCharacters(body) {
    const stripped = body.replace(/a-z|A-Z|0-9/g, "").replace(/\\(.)/g, "$1");
    return [...stripped].filter((c) => !/[a-zA-Z0-9]/.test(c));
}

function requiredValueOfClass(body) {
    const names = [];
    if (body.includes("0-9")) names.push("digit");
    if (body.includes("A-Z")) names.push("upper");
    if (body.includes("a-z")) names.push("lower");
    const custom = customClass(remainingCharacters(body));
    if (custom) names.push(custom);
    return names.join(", ");
}

function convert(pattern) {
    try {
        if (typeof pattern !== "string") return null;
        let body = pattern.trim();
        if (body.startsWith("^")) body = body.slice(1);
        if (body.endsWith("$") && !body.endsWith("\\$")) body = body.slice(0, -1);
        if (/^(\\d|\[0-9\])[*+]$/.test(body)) return "required: digit;";
        if (/^\[a-z\][*+]$/.test(body)) return "required: lower;";
        if (/^\[A-Z\][*+]$/.test(body)) return "required: upper;";

        const required = [];
        let refused = false;
        body = body.replace(LookaheadPattern, (whole, cls, letter) => {
            let classBody = cls;
            if (letter !== undefined) {
                if (letter === "d") classBody = "0-9";
                else if (letter === "w") classBody = "a-zA-Z0-9_";
                else { refused = true; return ""; }
            }
            if (/\(\?|\||\\D|\\W|\\S|\\s/.test(classBody) || hasUnsupportedRange(classBody)) { refused = true; return ""; }
            const value = requiredValueOfClass(classBody);
            if (value) required.push(value);
            return "";
        });
        if (refused) return null;

        const lengths = (min, max) => {
            const parts = [];
            if (min !== undefined && min !== "") parts.push("minlength: " + parseInt(min, 10));
            if (max !== undefined && max !== "") parts.push("maxlength: " + parseInt(max, 10));
            return parts;
        };
        const join = (parts) => (parts.length ? parts.join("; ") + ";" : null);

        let m = /^\.[*+]?(?:\{(\d+),(\d*)\})?$/.exec(body);
        if (m) return join(required.map((r) => "required: " + r).concat(lengths(m[1], m[2])));

        m = /^\[((?:\\.|[^\]\\])*)\][*+]?(?:\{(\d+),(\d*)\})?$/.exec(body);
        if (m) {
            const cls = m[1];
            if (hasUnsupportedRange(cls)) return null;
            const allowed = [];
            const alreadyRequired = (name) => required.some((r) => r.split(", ").includes(name));
            if (cls.includes("a-z") && !alreadyRequired("lower")) allowed.push("lower");
            if (cls.includes("A-Z") && !alreadyRequired("upper")) allowed.push("upper");
            if (cls.includes("0-9") && !alreadyRequired("digit")) allowed.push("digit");
            const custom = customClass(remainingCharacters(cls));
            const sorted = (s) => [...s].sort().join("");
            if (custom && !required.some((r) => sorted(r) === sorted(custom))) allowed.push(custom);
            const parts = required.map((r) => "required: " + r);
            if (allowed.length) parts.push("allowed: " + allowed.join(", "));
            return join(parts.concat(lengths(m[2], m[3])));
        }
        return null;
    } catch (e) {
        return null;
    }
}

return { convert };
})();
0;
