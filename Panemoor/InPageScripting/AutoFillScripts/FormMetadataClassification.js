//# sourceURL=__InjectedScript_FormMetadataClassification.js
// The label matcher, and field classification: which value each control of a collected form
// record takes, which parts of it, and which controls together hold one value.
"use strict";

// The label matcher, JSFieldLabelPatternMatcher, is in FormMetadata.js with the pattern matchers.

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
    if (!Array.isArray(tokens)) throw new Error("Expected an array of autocomplete tokens");
    for (const token of tokens) {
        const id = new JSFieldLabelPatternMatcher(fieldPatternMatcherNamed("autocompleteTokenMapMatcher"), token).exactMatch();
        if (id !== null && id !== 65535) return specifierRecord(id);
    }
    if (label) {
        const id = new JSFieldLabelPatternMatcher(fieldPatternMatcherNamed("fieldLabelMapMatcher"), label).exactMatch();
        if (id !== null && id !== 65535) return specifierRecord(id);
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

const AddressLines = ["address-line1", "address-line2", "address-line3"];

// Which lines of a street address each control of its group takes: one control by its
// autocomplete tokens, else by the numbers in its field name; two controls the first line and
// the rest; three or more a line each for the first three.
function streetAddressLines(group) {
    if (group.length === 2) return [[AddressLines[0]], AddressLines.slice(1)];
    if (group.length > 2) return group.map((_, index) => (index < 3 ? [AddressLines[index]] : []));
    const tokens = group[0].AutocompleteTokens || [];
    if (tokens.includes("street-address")) return [AddressLines];
    if (tokens.includes("address-line1")) return [[AddressLines[0]]];
    if (tokens.includes("address-line2") || tokens.includes("address-level2")) return [[AddressLines[1]]];
    if (tokens.includes("address-line3") || tokens.includes("address-level1")) return [[AddressLines[2]]];
    const name = String(group[0].ControlFieldName || "");
    const one = name.indexOf("1"), two = name.indexOf("2");
    if (one < 0) return [two < 0 ? AddressLines : AddressLines.slice(1)];
    return [two < 0 || one < two ? [AddressLines[0]] : AddressLines.slice(1)];
}

const isTextField = (c) => !!c.ControlIsTextField;
const isTextOrSelect = (c) => !!c.ControlIsTextField || c.ControlTagName === "SELECT";
const isDatePart = (c) => !!(c.ControlLooksLikeDayField || c.ControlLooksLikeMonthField || c.ControlLooksLikeYearField);

// A missing, negative or larger maxlength counts as the engine's own limit.
const KRTFormControlMetadataDefaultMaxLength = 524288;
const maxLengthOf = (c) => (typeof c.ControlMaxLength === "number" && c.ControlMaxLength >= 0 && c.ControlMaxLength <= KRTFormControlMetadataDefaultMaxLength
    ? c.ControlMaxLength : KRTFormControlMetadataDefaultMaxLength);
// A control expects at most n characters when its size or its maxlength says so. A control
// without a size attribute is not taken for a short one: that would let any plain field on the
// row (an e-mail field after a telephone number, a name after a card number) join the value.
const expectsAtMost = (c, n) => (c.ControlSize > 0 && c.ControlSize <= n) || maxLengthOf(c) <= n;

// The contact labels of the group's last control and of the next one could be one value: equal
// labels, an unlabeled control after a labeled one, or the same property (and component).
function contactLabelsCouldContinue(last, next) {
    if (last.AddressBookLabel && next.AddressBookLabel && last.AddressBookLabel === next.AddressBookLabel) return true;
    const a = last.AddressBookValueSpecifier, b = next.AddressBookValueSpecifier;
    if (a && !b) return true;
    return !!(a && b && a.property === b.property && (!b.component || b.component === a.component));
}

// Whether the next control takes more of the value the group holds.
function isOfSameDataType(next, group) {
    const first = group[0], last = group[group.length - 1];
    if (contactLabelsCouldContinue(last, next)) return true;
    if (isDatePart(next) && isDatePart(last)) return true;
    const specifier = first.AddressBookValueSpecifier;
    // A telephone number in up to five boxes, a postal code in up to three.
    if (group.length < 5 && specifier && specifier.property === "Phone" && expectsAtMost(next, 5)) return true;
    if (group.length < 3 && specifier && specifier.component === "ZIP" && expectsAtMost(next, 6)) return true;
    // A card number in up to four boxes; a box of two characters is an expiry month or year.
    // A security code or expiry box is none of the number's, even when its words also name the card.
    if (group.length < 4 && first.ControlLooksLikeCreditCardNumberField && maxLengthOf(next) !== 2) {
        if (next.ControlLooksLikeCreditCardSecurityCodeField || next.ControlLooksLikeCreditCardCompositeExpirationDateField) return false;
        if (next.ControlLooksLikeCreditCardNumberField) return true;
        return expectsAtMost(next, 6) && expectsAtMost(last, 6);
    }
    return false;
}

// Same row: tops within 3 pixels and at most 60 pixels between them.
function continuesOnSameRow(last, next) {
    const a = rectOf(last), b = rectOf(next);
    return Math.abs(a.y - b.y) <= 3 && b.x - (a.x + a.width) <= 60;
}

// The control at index and the controls after it that hold more of the same value.
function continuingFieldsInFormControls(controls, index, textFieldsOnly, skipRowTest) {
    const group = [controls[index]];
    for (let i = index + 1; i < controls.length; ++i) {
        const next = controls[i], last = group[group.length - 1];
        if (textFieldsOnly && !isTextField(next)) break;
        if (!isTextOrSelect(next) || !isOfSameDataType(next, group)) break;
        if (!skipRowTest && !continuesOnSameRow(last, next)) break;
        group.push(next);
    }
    return group;
}

// Reference date for working out a field's date format: every part of it differs in the
// formatted text, so "12", "30" and "1999" or "99" tell month, day and year apart.
const DateReference = new Date(1999, 11, 30);
// Placeholder alphabets: letters a placeholder may be written in, and which of them stand for
// day, month and year. The first alphabet the whole placeholder fits is used.
const DatePlaceholderAlphabets = [
    [/^[dmy/.\-]+$/i, /D/g, /m/g, /Y/g],
    [/^[jma/.\-]+$/i, /[jJ]/g, /m/g, /[aA]/g],
    [/^[dma/.\-]+$/i, /D/g, /m/g, /[aA]/g],
    [/^[tmj/.\-]+$/i, /[tT]/g, /m/g, /[jJ]/g],
    [/^[gma/.\-]+$/i, /[gG]/g, /m/g, /[aA]/g],
];

function datePlaceholderTemplate(placeholder) {
    const text = (placeholder || "").replace(/\s+/g, "");
    if (!text) return null;
    for (const [fits, day, month, year] of DatePlaceholderAlphabets) {
        if (!fits.test(text)) continue;
        return text.replace(day, "\u0001").replace(month, "\u0002").replace(year, "\u0003")
            .replace(/\u0001/g, "d").replace(/\u0002/g, "M").replace(/\u0003/g, "y");
    }
    return null;
}

function dateFormatter(locale, options) {
    try { return new Intl.DateTimeFormat(locale, options); } catch (e) { return new Intl.DateTimeFormat("en-US", options); }
}

// The format a placeholder template asks for, written in the locale's own separator; null when
// the template names no date part.
function dateFormatFromTemplate(template, locale) {
    let options;
    if (template.includes("d")) options = { day: "2-digit", month: "2-digit", year: template.includes("yyyy") ? "numeric" : "2-digit" };
    else if (template.includes("M")) options = { month: "2-digit", year: template.includes("yyyy") ? "numeric" : "2-digit" };
    else if (template.includes("y")) options = { year: template.includes("yyyy") ? "numeric" : "2-digit" };
    else return null;
    const parts = dateFormatter(locale, options).formatToParts(DateReference);
    const text = parts.map((p) => p.value).join("");
    const literal = (parts.find((p) => p.type === "literal") || { value: "" }).value;
    const order = ["d", "M", "y"].filter((k) => template.includes(k)).sort((a, b) => template.indexOf(a) - template.indexOf(b));
    const byType = {};
    parts.forEach((p) => { byType[p.type] = p.value; });
    const pieces = order.map((k) => (k === "d" ? "dd" : k === "M" ? "MM" : byType.year === "1999" ? "yyyy" : "yy"));
    return { text, format: pieces.join(literal) };
}

function dateFormatFromFormattedText(text) {
    return text.replace("12", "MM").replace("30", "dd").replace("1999", "y").replace("99", "yy");
}

function singleDateFieldFormat(field, isBirthday, locale) {
    if (field.ControlRequiredFormatForDateTimeInput) return field.ControlRequiredFormatForDateTimeInput;
    const maxLength = maxLengthOf(field);
    const template = datePlaceholderTemplate(field.ControlPlaceholder);
    const fromTemplate = template ? dateFormatFromTemplate(template, locale) : null;
    if (fromTemplate && fromTemplate.text && fromTemplate.text.length <= maxLength) return fromTemplate.format;
    const fallbacks = isBirthday
        ? [{ year: "numeric", month: "2-digit", day: "2-digit" }, { year: "2-digit", month: "2-digit", day: "2-digit" }]
        : [{ year: "2-digit", month: "2-digit" }];
    for (const options of fallbacks) {
        const text = dateFormatter(locale, options).format(DateReference);
        if (text.length <= maxLength) return dateFormatFromFormattedText(text);
    }
    return null;
}

// Gives one to three fields a date classification: a lone text field gets the format it
// expects, separate day, month and year fields get one part each. False when nothing fits.
function classifyDateFields(fields, classification, yearToken, monthToken, dayToken, continuationID, locale) {
    if (!fields.length || fields.length > 3) return false;
    if (fields.length === 1) {
        const field = fields[0];
        if (!isTextField(field)) return false;
        const format = singleDateFieldFormat(field, classification === "bday", locale);
        if (!format) return false;
        const tokens = { y: yearToken, M: monthToken, d: dayToken };
        const seenParts = [];
        for (const ch of format) if (tokens[ch] && !seenParts.includes(tokens[ch])) seenParts.push(tokens[ch]);
        field.ControlClassification = classification;
        field.ControlOrderedParts = seenParts;
        field.ControlRequiredFormatForDateTimeInput = format;
        if (continuationID !== null && continuationID !== undefined) { field.ControlContinuationID = continuationID; field.ControlContinuationIndex = 0; }
        return true;
    }
    let day = null, month = null, year = null;
    for (const f of fields) {
        if (f.ControlLooksLikeDayField) { if (day) return false; day = f; }
        else if (f.ControlLooksLikeMonthField) { if (month) return false; month = f; }
        else if (f.ControlLooksLikeYearField) { if (year) return false; year = f; }
    }
    if (!day && !month && !year) return false;
    if (day && !month) return false;
    fields.forEach((f, index) => {
        f.ControlClassification = classification;
        if (continuationID !== null && continuationID !== undefined) { f.ControlContinuationID = continuationID; f.ControlContinuationIndex = index; }
        if (f === day && dayToken) f.ControlOrderedParts = [dayToken];
        else if (f === month) f.ControlOrderedParts = [monthToken];
        else if (f === year) f.ControlOrderedParts = [yearToken];
    });
    return true;
}

const countInputsSelectsAndTextAreas = (controls) => controls.filter((c) => ["INPUT", "SELECT", "TEXTAREA"].includes(c.ControlTagName)).length;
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
    // A name in parts: the control at index and the text fields after it that take a part not
    // yet in the group, each its own part. Answers the group's length.
    const classifyNamePartGroup = (index, classification) => {
        const group = [controls[index]];
        const used = new Set([controls[index].AddressBookValueSpecifier.classification]);
        for (let j = index + 1; j < controls.length; ++j) {
            const s = controls[j].AddressBookValueSpecifier;
            if (!isTextField(controls[j]) || !s || !NameParts.includes(s.classification) || used.has(s.classification)) break;
            used.add(s.classification);
            group.push(controls[j]);
        }
        setGroup(group, classification);
        group.forEach((g) => { g.ControlOrderedParts = [g.AddressBookValueSpecifier.classification]; });
        return group.length;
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
        // An e-mail address is one whatever the form uses it for: a user name field that asks
        // for one is classified "email".
        if (specifier && specifier.classification === "email") { c.ControlClassification = "email"; continue; }
        if (id === form.UsernameElementUniqueID) { c.ControlClassification = "username"; continue; }
        if (c.ControlLooksLikeCreditCardCardholderField && !seen.holder) {
            seen.holder = true;
            if (specifier && NameParts.includes(specifier.classification)) { i += classifyNamePartGroup(i, "cc-name") - 1; continue; }
            c.ControlClassification = "cc-name";
            c.ControlOrderedParts = NameParts;
            continue;
        }
        if (c.ControlLooksLikeCreditCardNumberField && !seen.number) {
            seen.number = true;
            const group = continuingFieldsInFormControls(controls, i, true, false);
            setGroup(group, "cc-number");
            i += group.length - 1;
            continue;
        }
        if ((isDatePart(c) || c.ControlLooksLikeCreditCardCompositeExpirationDateField) && !seen.expiry &&
            (seen.holder || seen.number || seen.type || (!c.ControlLooksLikeOneTimeCodeField && countInputsSelectsAndTextAreas(controls) === 1))) {
            seen.expiry = true;
            const group = continuingFieldsInFormControls(controls, i, false, true);
            classifyDateFields(group, "cc-exp", "-xj-year", "-xj-month", null, group.length > 1 ? ++continuation : 0, "en-US-POSIX");
            i += group.length - 1;
            continue;
        }
        if (c.ControlLooksLikeCreditCardSecurityCodeField && !seen.csc) { seen.csc = true; c.ControlClassification = "cc-csc"; continue; }
        if (c.ControlLooksLikeCreditCardTypeField && !seen.type) { seen.type = true; c.ControlClassification = "cc-type"; continue; }
        if (specifier && specifier.classification) {
            const classification = specifier.classification;
            if (classification === "bday") {
                const group = continuingFieldsInFormControls(controls, i, false, false);
                const locale = form.RequestType === KRTFormMetadataRequestTesting ? "en-US" : (navigator.language || "en-US");
                classifyDateFields(group, "bday", "-xj-year", "-xj-month", "-xj-day", group.length > 1 ? ++continuation : null, locale);
                i += group.length - 1;
                continue;
            }
            if (classification === "name") { c.ControlClassification = "name"; c.ControlOrderedParts = NameParts; continue; }
            if (NameParts.includes(classification)) { i += classifyNamePartGroup(i, "name") - 1; continue; }
            if (classification.startsWith("tel")) {
                const group = continuingFieldsInFormControls(controls, i, true, false);
                const parts = { 1: [TelParts], 2: [["tel-area-code"], ["tel-local-prefix", "tel-local-suffix"]],
                    3: [["tel-area-code"], ["tel-local-prefix"], ["tel-local-suffix"]],
                    4: [["tel-country-code"], ["tel-area-code"], ["tel-local-prefix"], ["tel-local-suffix"]] }[group.length] ||
                    TelParts.map((p) => [p]);
                // One control holds the whole number and is no continuation.
                if (group.length > 1) setGroup(group, "tel");
                else c.ControlClassification = "tel";
                group.forEach((g, index) => {
                    g.ControlOrderedParts = parts[index] || [];
                    if (specifier.classificationHint) g.ControlClassificationHints = [specifier.classificationHint];
                });
                i += group.length - 1;
                continue;
            }
            if (classification === "postal-code") {
                const group = continuingFieldsInFormControls(controls, i, true, false);
                setGroup(group, classification);
                i += group.length - 1;
                continue;
            }
            if (classification === "street-address") {
                const group = continuingFieldsInFormControls(controls, i, true, true);
                setGroup(group, classification);
                streetAddressLines(group).forEach((lines, index) => { group[index].ControlOrderedParts = lines; });
                i += group.length - 1;
                continue;
            }
            if (classification === "-xj-instant-message") {
                // Several controls for one address are no shape this knows: none is filled.
                const group = continuingFieldsInFormControls(controls, i, true, true);
                if (group.length === 1) {
                    c.ControlClassification = classification;
                    if (specifier.classificationHint) c.ControlClassificationHints = [specifier.classificationHint];
                }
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

return { classify, classifyDateFields, specifierForAutocompleteTokensAndAddressBookLabel, fieldLabelToInfo, continuingFieldsInFormControls };
})();
0;
