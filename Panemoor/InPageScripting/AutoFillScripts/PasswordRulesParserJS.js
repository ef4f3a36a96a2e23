//# sourceURL=__InjectedScript_PasswordRulesParserJS.js
// The password rules language as pages write it in passwordrules attributes: the parser, the
// canonical form, and the rule sets that merge a password field's rules with its
// confirmation's.
"use strict";

// The character classes of the rules; a rule record's standardCharacter sets bit n for class n.
var KRTPasswordCharacterClassTypeASCIIPrintable = 0;
var KRTPasswordCharacterClassTypeDigit = 1;
var KRTPasswordCharacterClassTypeLower = 2;
var KRTPasswordCharacterClassTypeUpper = 3;
var KRTPasswordCharacterClassTypeSpecial = 4;
var KRTPasswordCharacterClassTypeUnicode = 5;
var KRTPasswordCharacterClassTypeCustom = 6;

var PasswordRulesJS = (function () {
const Identifier = { ASCII_PRINTABLE: "ascii-printable", DIGIT: "digit", LOWER: "lower", SPECIAL: "special", UNICODE: "unicode", UPPER: "upper" };
const RuleName = { ALLOWED: "allowed", MAX_CONSECUTIVE: "max-consecutive", REQUIRED: "required", MIN_LENGTH: "minlength", MAX_LENGTH: "maxlength" };
const Bit = {
    ASCIIPrintable: 1 << KRTPasswordCharacterClassTypeASCIIPrintable,
    Digit: 1 << KRTPasswordCharacterClassTypeDigit,
    Lower: 1 << KRTPasswordCharacterClassTypeLower,
    Upper: 1 << KRTPasswordCharacterClassTypeUpper,
    Special: 1 << KRTPasswordCharacterClassTypeSpecial,
    Unicode: 1 << KRTPasswordCharacterClassTypeUnicode,
    Custom: 1 << KRTPasswordCharacterClassTypeCustom,
};
const ClassBits = { "ascii-printable": Bit.ASCIIPrintable, digit: Bit.Digit, lower: Bit.Lower, upper: Bit.Upper, special: Bit.Special, unicode: Bit.Unicode };

const isWhitespace = (c) => c === " " || c === "\f" || c === "\n" || c === "\r" || c === "\t";
const isIdentifierCharacter = (c) => /^[a-zA-Z-]$/.test(c);
const isASCIIPrintable = (c) => c >= " " && c <= "~";
const isDigit = (c) => c >= "0" && c <= "9";

const SpecialRanges = [[" ", "/"], [":", "@"], ["[", "`"], ["{", "~"]];
function charactersInRange(from, to) {
    const out = [];
    for (let code = from.charCodeAt(0); code <= to.charCodeAt(0); ++code) out.push(String.fromCharCode(code));
    return out;
}
const Upper = charactersInRange("A", "Z");
const Lower = charactersInRange("a", "z");
const Digits = charactersInRange("0", "9");
const Special = SpecialRanges.flatMap(([a, b]) => charactersInRange(a, b));

class NamedCharacterClass { constructor(name) { this.name = name; } toString() { return this.name; } }
class CustomCharacterClass {
    constructor(characters) { this.characters = characters; }
    toString() { return "[" + this.characters.join("") + "]"; }
}
class Rule { constructor(name, value) { this.name = name; this.value = value; } }

// Returns the rules read, or null when the text is not the rules language.
function parseRules(text) {
    const rules = [];
    let i = 0;
    const skipWhitespace = () => { while (i < text.length && isWhitespace(text[i])) ++i; };
    const invalid = {};
    try {
        for (;;) {
            skipWhitespace();
            while (text[i] === ";") { ++i; skipWhitespace(); }
            if (i >= text.length) break;
            if (!isIdentifierCharacter(text[i])) break;
            const start = i;
            while (i < text.length && isIdentifierCharacter(text[i])) ++i;
            const name = text.slice(start, i);
            if (i >= text.length) {
                if (!Object.values(RuleName).includes(name)) throw invalid;
                break;  // a name at the very end without ":" says nothing
            }
            if (!Object.values(RuleName).includes(name) || text[i] !== ":") throw invalid;
            ++i;
            skipWhitespace();
            if (i >= text.length || text[i] === ";") continue;  // an empty value: dropped
            if (name === RuleName.ALLOWED || name === RuleName.REQUIRED) {
                const classes = [];
                for (;;) {
                    if (text[i] === "[") {
                        ++i;
                        const characters = [];
                        let closed = false;
                        while (i < text.length) {
                            const c = text[i];
                            if (c === "]") {
                                if (text[i + 1] === "]") { characters.push("]"); i += 2; closed = true; break; }
                                ++i; closed = true; break;
                            }
                            if (c === "-" && characters.length > 0) { ++i; continue; }
                            if (isASCIIPrintable(c) && !characters.includes(c)) characters.push(c);
                            ++i;
                        }
                        if (closed && characters.length) classes.push(new CustomCharacterClass(characters));
                    } else if (isIdentifierCharacter(text[i] || "")) {
                        const s = i;
                        while (i < text.length && isIdentifierCharacter(text[i])) ++i;
                        const word = text.slice(s, i).toLowerCase();
                        if (!Object.values(Identifier).includes(word)) throw invalid;
                        classes.push(new NamedCharacterClass(word));
                    } else {
                        throw invalid;
                    }
                    skipWhitespace();
                    if (text[i] === ",") { ++i; skipWhitespace(); continue; }
                    break;
                }
                if (i < text.length && text[i] !== ";") throw invalid;
                if (classes.length) rules.push(new Rule(name, classes));
            } else {
                if (!isDigit(text[i])) throw invalid;
                const s = i;
                while (i < text.length && isDigit(text[i])) ++i;
                const value = parseInt(text.slice(s, i), 10);
                if (i < text.length && text[i] !== ";") {
                    while (i < text.length && isWhitespace(text[i])) ++i;
                    if (i < text.length && text[i] !== ";") throw invalid;
                    continue;  // white space before ";": the rule is dropped
                }
                if (value > 0) rules.push(new Rule(name, value));
            }
        }
    } catch (e) {
        if (e === invalid) return null;
        throw e;
    }
    return rules;
}

function canonicalClasses(classes, minified) {
    const names = classes.filter((c) => c instanceof NamedCharacterClass).map((c) => c.name);
    for (const c of classes) {
        if (c instanceof NamedCharacterClass && c.name === Identifier.UNICODE) return [new NamedCharacterClass(Identifier.UNICODE)];
        if (c instanceof NamedCharacterClass && c.name === Identifier.ASCII_PRINTABLE) return [new NamedCharacterClass(Identifier.ASCII_PRINTABLE)];
    }
    const marked = new Set();
    for (const c of classes) {
        if (c instanceof NamedCharacterClass) {
            const chars = { upper: Upper, lower: Lower, digit: Digits, special: Special }[c.name] || [];
            chars.forEach((x) => marked.add(x));
        } else {
            c.characters.forEach((x) => marked.add(x));
        }
    }
    void names;
    const result = [];
    const custom = [];
    const complete = {};
    for (const [name, chars] of [["upper", Upper], ["lower", Lower], ["digit", Digits]]) {
        complete[name] = chars.every((x) => marked.has(x));
        if (!complete[name]) chars.filter((x) => marked.has(x)).forEach((x) => custom.push(x));
    }
    let specials = Special.filter((x) => marked.has(x));
    complete.special = specials.length === Special.length;
    if (!complete.special) {
        if (minified) {
            if (specials.includes("-")) specials = ["-"].concat(specials.filter((x) => x !== "-"));
            if (specials.includes("]")) specials = specials.filter((x) => x !== "]").concat(["]"]);
        }
        custom.push(...specials);
    }
    if (complete.upper && complete.lower && complete.digit && complete.special) return [new NamedCharacterClass(Identifier.ASCII_PRINTABLE)];
    for (const name of ["upper", "lower", "digit", "special"]) if (complete[name]) result.push(new NamedCharacterClass(name));
    if (custom.length) result.push(new CustomCharacterClass(custom));
    return result;
}

function parsePasswordRules(text, minifiedFormat) {
    const parsed = parseRules(String(text || "")) || [];
    let maxConsecutive = null, minLength = null, maxLength = null;
    const required = [];
    const allowedClasses = [];
    for (const rule of parsed) {
        switch (rule.name) {
        case RuleName.MAX_CONSECUTIVE: maxConsecutive = maxConsecutive === null ? rule.value : Math.min(maxConsecutive, rule.value); break;
        case RuleName.MIN_LENGTH: minLength = Math.max(minLength || 0, rule.value); break;
        case RuleName.MAX_LENGTH: maxLength = maxLength === null ? rule.value : Math.min(maxLength, rule.value); break;
        case RuleName.REQUIRED:
            required.push(new Rule(RuleName.REQUIRED, canonicalClasses(rule.value, minifiedFormat)));
            if (!minifiedFormat) allowedClasses.push(...rule.value);
            break;
        case RuleName.ALLOWED: allowedClasses.push(...rule.value); break;
        }
    }
    const result = required.slice();
    let allowed = canonicalClasses(allowedClasses, minifiedFormat);
    if (!allowed.length && !minifiedFormat) allowed = [new NamedCharacterClass(Identifier.ASCII_PRINTABLE)];
    if (allowed.length) result.push(new Rule(RuleName.ALLOWED, allowed));
    if (maxConsecutive !== null) result.push(new Rule(RuleName.MAX_CONSECUTIVE, maxConsecutive));
    if (minLength) result.push(new Rule(RuleName.MIN_LENGTH, minLength));
    if (maxLength !== null) result.push(new Rule(RuleName.MAX_LENGTH, maxLength));
    return result;
}

class PasswordRule {
    constructor() { this.standardCharacter = 0; this.customCharacters = ""; }
    copy() { const r = new PasswordRule(); r.standardCharacter = this.standardCharacter; r.customCharacters = this.customCharacters; return r; }
    addAllowedCharacterClass(characterClass) {
        if (characterClass instanceof NamedCharacterClass) {
            const bit = ClassBits[characterClass.name];
            if (bit === Bit.ASCIIPrintable || bit === Bit.Unicode) { this.standardCharacter = bit; this.customCharacters = ""; } else this.standardCharacter |= bit;
        } else {
            for (const c of characterClass.characters) if (!this.customCharacters.includes(c)) this.customCharacters += c;
        }
        this.normalise();
    }
    normalise() {
        if (this.standardCharacter & Bit.ASCIIPrintable) { this.standardCharacter = Bit.ASCIIPrintable; this.customCharacters = ""; return; }
        if (this.standardCharacter & Bit.Unicode) { this.standardCharacter = Bit.Unicode; this.customCharacters = ""; return; }
        let chars = [...this.customCharacters];
        if (this.standardCharacter & Bit.Digit) chars = chars.filter((c) => !isDigit(c));
        if (this.standardCharacter & Bit.Lower) chars = chars.filter((c) => !(c >= "a" && c <= "z"));
        if (this.standardCharacter & Bit.Upper) chars = chars.filter((c) => !(c >= "A" && c <= "Z"));
        this.customCharacters = [...new Set(chars)].sort().join("");
    }
    union(other) {
        const r = new PasswordRule();
        r.standardCharacter = this.standardCharacter | other.standardCharacter;
        r.customCharacters = [...new Set([...this.customCharacters, ...other.customCharacters])].join("");
        r.normalise();
        return r;
    }
    intersection(other) {
        const r = new PasswordRule();
        r.standardCharacter = this.standardCharacter & other.standardCharacter;
        r.customCharacters = [...this.customCharacters].filter((c) => other.customCharacters.includes(c)).join("");
        r.normalise();
        return r;
    }
}

class PasswordRuleSet {
    constructor(rules) {
        this.allowedRule = null;
        this.requiredRules = [];
        this.maxConsecutiveRule = null;
        this.minLengthRule = 0;
        this.maxLengthRule = Infinity;
        for (const rule of rules || []) {
            switch (rule.name) {
            case RuleName.ALLOWED:
                if (!this.allowedRule) this.allowedRule = new PasswordRule();
                rule.value.forEach((c) => this.allowedRule.addAllowedCharacterClass(c));
                break;
            case RuleName.REQUIRED: {
                const required = new PasswordRule();
                rule.value.forEach((c) => required.addAllowedCharacterClass(c));
                this.requiredRules.push(required);
                break;
            }
            case RuleName.MAX_CONSECUTIVE:
                this.maxConsecutiveRule = this.maxConsecutiveRule === null ? rule.value : Math.min(this.maxConsecutiveRule, rule.value);
                break;
            case RuleName.MIN_LENGTH: this.minLengthRule = Math.max(this.minLengthRule, rule.value); break;
            case RuleName.MAX_LENGTH: this.maxLengthRule = Math.min(this.maxLengthRule, rule.value); break;
            }
        }
        this.normalise();
    }
    normalise() {
        if (!this.requiredRules.length) return;
        if (!this.allowedRule) this.allowedRule = new PasswordRule();
        for (const required of this.requiredRules) this.allowedRule = this.allowedRule.union(required);
    }
    copy() {
        const r = new PasswordRuleSet([]);
        r.allowedRule = this.allowedRule ? this.allowedRule.copy() : null;
        r.requiredRules = this.requiredRules.map((x) => x.copy());
        r.maxConsecutiveRule = this.maxConsecutiveRule;
        r.minLengthRule = this.minLengthRule;
        r.maxLengthRule = this.maxLengthRule;
        return r;
    }
    merge(other) {
        if (other.allowedRule) this.allowedRule = this.allowedRule ? this.allowedRule.intersection(other.allowedRule) : other.allowedRule.copy();
        this.requiredRules.push(...other.requiredRules.map((x) => x.copy()));
        if (other.maxConsecutiveRule !== null)
            this.maxConsecutiveRule = this.maxConsecutiveRule === null ? other.maxConsecutiveRule : Math.min(this.maxConsecutiveRule, other.maxConsecutiveRule);
        this.maxLengthRule = Math.min(this.maxLengthRule, other.maxLengthRule);
        this.minLengthRule = Math.max(this.minLengthRule, other.minLengthRule);
        this.normalise();
    }
    // The plain record the browser reads.
    record() {
        const rule = (r) => (r ? { standardCharacter: r.standardCharacter, customCharacters: r.customCharacters } : null);
        return {
            allowedRule: rule(this.allowedRule),
            requiredRules: this.requiredRules.length ? this.requiredRules.map(rule) : null,
            maxConsecutiveRule: this.maxConsecutiveRule,
            minLengthRule: this.minLengthRule,
            maxLengthRule: this.maxLengthRule === Infinity ? null : this.maxLengthRule,
        };
    }
}

function rulesToString(rules) {
    return rules.map((rule) => rule.name + ": " + (Array.isArray(rule.value) ? rule.value.map(String).join(", ") : rule.value) + ";").join(" ");
}

return { parsePasswordRules, parseRules, rulesToString, PasswordRule, PasswordRuleSet, NamedCharacterClass, CustomCharacterClass, Rule, RuleName };
})();
var parsePasswordRules = PasswordRulesJS.parsePasswordRules;
var PasswordRuleSet = PasswordRulesJS.PasswordRuleSet;
var PasswordRule = PasswordRulesJS.PasswordRule;
0;
