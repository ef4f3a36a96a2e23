//# sourceURL=__InjectedScript_FormMetadataClassification.js
// The label matcher, and field classification: which value each control of a collected form
// record takes, which parts of it, and which controls together hold one value.
"use strict";

// Compiled once per table: matching runs for every label text of every control.
const compiledLabelTables = new WeakMap();

// One label category's matcher: a table of (expression, specifier identifier) rows.
class JSFieldLabelPatternMatcher {
    constructor(rows, text) {
        this.rows = rows || [];
        this.text = String(text || "").toLowerCase();
    }
    _compiled() {
        let compiled = compiledLabelTables.get(this.rows);
        if (!compiled) {
            compiled = this.rows.map(([source, identifier]) => [new RegExp(source, "iu"), identifier, new RegExp(source, "giu")]);
            compiledLabelTables.set(this.rows, compiled);
        }
        return compiled;
    }
    // The longest hit anywhere in the text: [identifier, matched text].
    longestMatch() {
        let best = null;
        for (const [expression, identifier] of this._compiled()) {
            const m = expression.exec(this.text);
            if (m && m[0].length && (!best || m[0].length > best[1].length)) best = [identifier, m[0]];
        }
        return best;
    }
    // The hit nearest the end of the text.
    searchReverse() {
        let best = null, bestIndex = -1;
        for (const [, identifier, global] of this._compiled()) {
            global.lastIndex = 0;
            let m;
            while ((m = global.exec(this.text))) {
                if (!m[0].length) { global.lastIndex++; continue; }
                if (m.index >= bestIndex) { bestIndex = m.index; best = [identifier, m[0]]; }
            }
        }
        return best;
    }
    exactMatch() {
        for (const [expression, identifier] of this._compiled()) {
            const m = expression.exec(this.text);
            if (m && m[0] === this.text) return identifier;
        }
        return null;
    }
}

var FormMetadataClassificationJS = (function () {
const specifierRecord = (index) => {
    const s = valueSpecifiers[index];
    if (!s) return null;
    return { property: s[0], component: s[1], label: s[2], category: s[3], parentProperty: s[4], classification: s[5], classificationHint: s[6] };
};

function fieldLabelToInfo([identifier, matchedText]) {
    if (identifier === 65535) return [matchedText, "", "", ""];
    const s = specifierRecord(identifier);
    if (!s) return [matchedText, "", "", ""];
    return [matchedText, s.property, s.category, s.parentProperty || ""];
}

function specifierForAutocompleteTokensAndAddressBookLabel(tokens, label) {
    if (tokens !== undefined && tokens !== null && !Array.isArray(tokens)) throw new Error("Expected an array of autocomplete tokens");
    for (const token of tokens || []) {
        const id = new JSFieldLabelPatternMatcher(FormMetadataLabelTables.autocompleteTokenMapMatcher, token).exactMatch();
        if (id !== null && id !== 65535) return specifierRecord(id);
    }
    if (label) {
        const id = new JSFieldLabelPatternMatcher(FormMetadataLabelTables.fieldLabelMapMatcher, label).exactMatch();
        if (id !== null && id !== 65535) return specifierRecord(id);
        const loose = new JSFieldLabelPatternMatcher(FormMetadataLabelTables.addressBookFieldLabelPatternMatchers0, label).longestMatch();
        if (loose && loose[0] !== 65535) return specifierRecord(loose[0]);
    }
    return null;
}

const NameParts = ["given-name", "additional-name", "family-name"];
const TelParts = ["tel-country-code", "tel-area-code", "tel-local-prefix", "tel-local-suffix", "tel-extension"];

function rectOf(control) {
    const r = [control.ControlRectLeft, control.ControlRectTop, control.ControlRectWidth, control.ControlRectHeight];
    if (r.some((x) => x)) return { x: r[0] || 0, y: r[1] || 0, width: r[2] || 0, height: r[3] || 0 };
    const element = globalThis.FormMetadataJS ? FormMetadataJS.formControlWithUniqueID(control.ControlUniqueID) : null;
    if (element) { const b = element.getBoundingClientRect(); return { x: b.left, y: b.top, width: b.width, height: b.height }; }
    return { x: 0, y: 0, width: 0, height: 0 };
}

const isTextField = (c) => !!c.ControlIsTextField;
const isTextOrSelect = (c) => !!c.ControlIsTextField || c.ControlTagName === "SELECT";
const dataType = (c) => (c.AddressBookValueSpecifier ? c.AddressBookValueSpecifier.classification : null) || (c.ControlLooksLikeCreditCardNumberField ? "cc-number" : null);

function continuingFieldsInFormControls(controls, index, textFieldsOnly, skipRowTest) {
    const group = [controls[index]];
    for (let i = index + 1; i < controls.length; ++i) {
        const next = controls[i], last = group[group.length - 1];
        if (textFieldsOnly && !isTextField(next)) break;
        if (!isTextOrSelect(next) || dataType(next) !== dataType(last)) break;
        if (!skipRowTest) {
            const a = rectOf(last), b = rectOf(next);
            if (Math.abs(a.y - b.y) > 3 || b.x - (a.x + a.width) > 60) break;
        }
        group.push(next);
    }
    return group;
}

function classify(form) {
    const controls = form.FormControls || [];
    for (const control of controls) {
        if ((control.AutocompleteTokens && control.AutocompleteTokens.length) || control.AddressBookLabel) {
            const specifier = specifierForAutocompleteTokensAndAddressBookLabel(control.AutocompleteTokens || [], control.AddressBookLabel);
            if (specifier) control.AddressBookValueSpecifier = specifier;
        }
    }
    const newPasswordForm = form.AutoFillFormType === 4 || form.AutoFillFormType === 5;
    const seen = {};
    let continuation = 0;
    const setGroup = (group, classification, parts) => {
        const id = group.length > 1 ? ++continuation : 0;
        group.forEach((c, index) => {
            c.ControlClassification = classification;
            if (parts) c.ControlOrderedParts = parts;
            c.ControlContinuationID = id;
            c.ControlContinuationIndex = index;
        });
    };
    for (let i = 0; i < controls.length; ++i) {
        const c = controls[i];
        const id = c.ControlUniqueID;
        const specifier = c.AddressBookValueSpecifier;
        if (c.ControlLooksLikeIgnoredDataTypeField) { c.ControlClassification = "-xj-ignored"; continue; }
        if (id === form.PasswordElementUniqueID || id === form.ConfirmPasswordElementUniqueID) {
            c.ControlClassification = newPasswordForm ? "new-password" : "current-password"; continue;
        }
        if (id === form.OldPasswordElementUniqueID) { c.ControlClassification = "current-password"; continue; }
        if (id === form.UsernameElementUniqueID) { c.ControlClassification = "username"; continue; }
        if (specifier && specifier.classification === "email") { c.ControlClassification = "email"; continue; }
        if (c.ControlLooksLikeCreditCardCardholderField && !seen.holder) { seen.holder = true; c.ControlClassification = "cc-name"; c.ControlOrderedParts = NameParts; continue; }
        if (c.ControlLooksLikeCreditCardNumberField && !seen.number) {
            seen.number = true;
            const group = continuingFieldsInFormControls(controls, i, true, false);
            setGroup(group, "cc-number");
            i += group.length - 1;
            continue;
        }
        if ((c.ControlLooksLikeMonthField || c.ControlLooksLikeYearField || c.ControlLooksLikeCreditCardCompositeExpirationDateField) && !seen.expiry &&
            (seen.holder || seen.number || seen.type)) {
            seen.expiry = true;
            const group = [c];
            for (let j = i + 1; j < controls.length && (controls[j].ControlLooksLikeMonthField || controls[j].ControlLooksLikeYearField); ++j) group.push(controls[j]);
            setGroup(group, "cc-exp");
            group.forEach((g) => { g.ControlOrderedParts = g.ControlLooksLikeMonthField ? ["-xj-month"] : g.ControlLooksLikeYearField ? ["-xj-year"] : ["-xj-month", "-xj-year"]; });
            i += group.length - 1;
            continue;
        }
        if (c.ControlLooksLikeCreditCardSecurityCodeField && !seen.csc) { seen.csc = true; c.ControlClassification = "cc-csc"; continue; }
        if (c.ControlLooksLikeCreditCardTypeField && !seen.type) { seen.type = true; c.ControlClassification = "cc-type"; continue; }
        if (specifier && specifier.classification) {
            const classification = specifier.classification;
            if (classification === "name") { c.ControlClassification = "name"; c.ControlOrderedParts = NameParts; continue; }
            if (NameParts.includes(classification)) {
                const group = [c];
                const used = new Set([classification]);
                for (let j = i + 1; j < controls.length; ++j) {
                    const s = controls[j].AddressBookValueSpecifier;
                    if (!isTextField(controls[j]) || !s || !NameParts.includes(s.classification) || used.has(s.classification)) break;
                    used.add(s.classification);
                    group.push(controls[j]);
                }
                setGroup(group, "name");
                group.forEach((g) => { g.ControlOrderedParts = [g.AddressBookValueSpecifier.classification]; });
                i += group.length - 1;
                continue;
            }
            if (classification.startsWith("tel")) {
                const group = continuingFieldsInFormControls(controls, i, true, false);
                const parts = { 1: [TelParts], 2: [["tel-area-code"], ["tel-local-prefix", "tel-local-suffix"]],
                    3: [["tel-area-code"], ["tel-local-prefix"], ["tel-local-suffix"]],
                    4: [["tel-country-code"], ["tel-area-code"], ["tel-local-prefix"], ["tel-local-suffix"]] }[group.length] ||
                    TelParts.map((p) => [p]);
                setGroup(group, "tel");
                group.forEach((g, index) => {
                    g.ControlOrderedParts = parts[index] || [];
                    if (specifier.classificationHint) g.ControlClassificationHints = [specifier.classificationHint];
                });
                i += group.length - 1;
                continue;
            }
            if (classification === "postal-code" || classification === "street-address") {
                const group = continuingFieldsInFormControls(controls, i, true, classification === "street-address");
                setGroup(group, classification);
                i += group.length - 1;
                continue;
            }
            c.ControlClassification = classification;
            continue;
        }
        for (const [flag, token] of [["ControlLooksLikeEIDField", "device-eid"], ["ControlLooksLikeIMEIField", "device-imei"],
            ["ControlLooksLikeIMEI1Field", "device-imei1"], ["ControlLooksLikeIMEI2Field", "device-imei2"], ["ControlLooksLikeNALField", "device-nal"]]) {
            if (c[flag]) { c.ControlClassification = token; break; }
        }
    }
    return form;
}

return { classify, specifierForAutocompleteTokensAndAddressBookLabel, fieldLabelToInfo, continuingFieldsInFormControls };
})();
0;
