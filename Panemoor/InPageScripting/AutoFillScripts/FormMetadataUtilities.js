//# sourceURL=__InjectedScript_FormMetadataUtilities.js
// Small helpers the browser calls directly: which option of a select best fits a list of
// synonyms.
"use strict";

var FormMetadataUtilitiesJS = {
    bestIndexToFillSelectControl(selectElementInfo, synonyms) {
        let best = null;
        const list = synonyms || [];
        for (let s = list.length - 1; s >= 0; --s) {
            const synonym = String(list[s]).replace(/\./g, "").toLowerCase();
            if (!synonym) continue;
            let choice = null;
            for (const [index, text] of selectElementInfo || []) {
                const option = String(text).replace(/\./g, "").toLowerCase();
                const at = option.indexOf(synonym);
                if (at < 0) continue;
                const before = option[at - 1], after = option[at + synonym.length];
                if ((before && /[a-z0-9]/i.test(before)) || (after && /[a-z0-9]/i.test(after))) continue;
                if (!choice || option.length < choice.length) choice = { index, position: at, length: option.length };
            }
            // Later synonyms win ties: they were looked at first.
            if (choice && (!best || choice.position < best.position)) best = choice;
        }
        return best ? best.index : -1;
    },
};
0;
