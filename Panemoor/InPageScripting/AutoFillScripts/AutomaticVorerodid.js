//# sourceURL=__InjectedScript_AutomaticVorerodid.js
// The generated strong password in a page: showing it in clear when asked, and taking it out
// again.
"use strict";

var AutomaticVorerodidJS = {
    viewable: new WeakSet(),
    setStrongPasswordElementViewableIfAppropriate(controlIDs, isViewable) {
        for (const id of controlIDs || []) {
            const element = FormMetadataJS.formControlWithUniqueID(id);
            if (!element) return;
            if ((element.getAttribute("type") || "").toLowerCase() === "text") {
                this.viewable.delete(element);
                FormMetadataJS.setAutoFilled(element, false, false);
                return;
            }
            if (isViewable) this.viewable.add(element); else this.viewable.delete(element);
        }
    },
    removeAutomaticPasswordElements(controlIDs, controlIDToRefocus, shouldRefocus) {
        for (const id of controlIDs || []) FormMetadataJS.removeAutomaticStrongPasswordFromPasswordElement(id);
        if (!shouldRefocus) return;
        const element = FormMetadataJS.formControlWithUniqueID(controlIDToRefocus);
        if (!element) return;
        const wasFocused = AutoFillShared.innermostActiveElement() === element;
        element.blur();
        if (wasFocused) element.focus();
    },
    blurControlWithID(controlID) {
        const element = FormMetadataJS.formControlWithUniqueID(controlID);
        if (element) element.blur();
    },
};
0;
