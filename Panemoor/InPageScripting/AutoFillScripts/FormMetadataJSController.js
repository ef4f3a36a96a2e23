//# sourceURL=__InjectedScript_FormMetadataJSController.js
// The page side of the AutoFill protocol: turns the frame's events into messages for the
// browser, and offers the page functions the browser calls.
"use strict";

var KRTMinimumLogicalWidthToShowManualAutoFillButton = 100;
var textDidChangeCoalescingTime = 100;
var WevInputFieldActionTypeMoveUp = 0;
var WevInputFieldActionTypeMoveDown = 1;
var WevInputFieldActionTypeCancel = 2;
var WevInputFieldActionTypeInsertTab = 3;
var WevInputFieldActionTypeInsertBacktab = 4;
var WevInputFieldActionTypeInsertNewline = 5;
var WevInputFieldActionTypeInsertDelete = 6;

var formMetadataJSController = (function () {
const Shared = AutoFillShared;
const types = AutoFillEventTypes;
const post = Shared.postToController;

class EventDispatcher {
    constructor() { this.listeners = new Map(); }
    addListener(type, listener) {
        if (!this.listeners.has(type)) this.listeners.set(type, new Set());
        this.listeners.get(type).add(listener);
    }
    dispatch(queued) {
        for (const listener of this.listeners.get(queued.type) || []) {
            try { listener(queued.target, queued.data); } catch (e) { if (AutoFillControllerConfig.isDebugConsoleLoggingEnabled) console.error(e); }
        }
    }
}

const withRect = (pair) => {
    const [control] = pair;
    if (control) {
        const element = FormMetadataJS.formControlWithUniqueID(control.ControlUniqueID);
        if (element) FormMetadataJS.rectKeys(element, control);
    }
    return pair;
};

const buttonTypes = FormMetadataJS.autoFillButtonTypes;
const lastButtonTypes = FormMetadataJS.lastAutoFillButtonTypes;

class FocusManager {
    constructor(dispatcher) {
        this.inputTimer = null;
        this.movement = null;
        dispatcher.addListener(types.submit, (form) => this.submitted(form));
        dispatcher.addListener(types.beforeFocus, (target) => this.focused(target));
        dispatcher.addListener(types.beforeBlur, (target) => this.blurred(target));
        dispatcher.addListener(types.focusedElementDisconnected, (target) => this.blurred(target));
        dispatcher.addListener(types.userTextInput, (target) => this.textInput(target));
        dispatcher.addListener(types.keydown, (target, data) => this.keydown(target, data));
    }
    stopMovementChecker() { if (this.movement) { clearTimeout(this.movement.timer); this.movement = null; } }
    startMovementChecker(element, rect) {
        const delays = [10, 50, 100, 850];
        const movement = { element, rect, step: 0, timer: null };
        const check = () => {
            const r = element.getBoundingClientRect();
            if (r.left !== movement.rect.left || r.top !== movement.rect.top || r.width !== movement.rect.width || r.height !== movement.rect.height) {
                movement.rect = r;
                movement.step = 0;
                const pair = withRect(FormMetadataJS.textFieldOrSelectElementMetadata(element, KRTFormMetadataRequestNormal));
                if (pair[0]) post({ name: "elementFocused", focusedElementMetadata: pair[0], formMetadata: pair[1] });
            } else if (++movement.step >= delays.length) {
                this.movement = null;
                return;
            }
            movement.timer = setTimeout(check, delays[movement.step]);
        };
        movement.timer = setTimeout(check, delays[0]);
        this.movement = movement;
    }
    focused(element) {
        this.stopMovementChecker();
        const pair = FormMetadataJS.textFieldOrSelectElementMetadata(element, KRTFormMetadataRequestNormal);
        if (!pair[0]) return;
        lumora.setUserInfo(element, { form: pair[1], textField: pair[0] });
        withRect(pair);
        this.startMovementChecker(element, element.getBoundingClientRect());
        post({ name: "elementFocused", focusedElementMetadata: pair[0], formMetadata: pair[1] });
    }
    blurred(element) {
        this.stopMovementChecker();
        const pair = FormMetadataJS.textFieldOrSelectElementMetadata(element, KRTFormMetadataRequestNormal);
        if (pair[0]) post({ name: "elementBlurred", focusedElementMetadata: pair[0], formMetadata: pair[1] });
    }
    textInput(element) {
        clearTimeout(this.inputTimer);
        this.inputTimer = setTimeout(() => {
            this.inputTimer = null;
            const pair = withRect(FormMetadataJS.textFieldOrSelectElementMetadata(element, KRTFormMetadataRequestTextChange));
            if (pair[0]) post({ name: "elementInput", focusedElementMetadata: pair[0], formMetadata: pair[1] });
        }, textDidChangeCoalescingTime);
    }
    keydown(element, data) {
        const actions = { ArrowUp: 0, ArrowDown: 1, Escape: 2, Tab: data && data.shiftKey ? 4 : 3, Enter: 5, Backspace: 6 };
        const action = data ? actions[data.key] : undefined;
        if (action === undefined) return;
        const pair = withRect(FormMetadataJS.textFieldOrSelectElementMetadata(element, KRTFormMetadataRequestNormal));
        post({ name: "observedActionInFormTextField", action, controlMetadata: pair[0], formMetadata: pair[1] });
    }
    submitted(formElement) {
        const [elements, records] = FormMetadataJS.formsAndMetadata(KRTFormMetadataRequestNormal, null);
        let best = null, bestScore = -1;
        records.forEach((record, i) => {
            if (elements[i] !== formElement) return;
            const keys = ["FirstCreditCardCardholderFieldOrCreditCardNumberFieldUniqueID", "UsernameElementUniqueID", "PasswordElementUniqueID", "ConfirmPasswordElementUniqueID"];
            let score = keys.filter((k) => record[k]).length;
            if (score) for (const k of keys) {
                const control = record[k] && record.FormControls.find((c) => c.ControlUniqueID === record[k]);
                if (control && control.ControlValue) score += 10;
            }
            if (score > bestScore) { best = record; bestScore = score; }
        });
        // The engine's submit notification carries it to the browser.
        lumora.setUserInfo(formElement, best);
    }
}

class Controller {
    constructor() {
        this.shouldNotifyOnFormChanges = false;
        this.pendingAssociateNotification = false;
        this.dispatcher = new EventDispatcher();
        this.focusManager = new FocusManager(this.dispatcher);
        this.dispatcher.addListener(types.autoFillRequest, (target) => {
            const pair = withRect(FormMetadataJS.textFieldOrSelectElementMetadata(target, KRTFormMetadataRequestNormal));
            post({ name: "manualAutoFillRequest", focusedElementMetadata: pair[0], formMetadata: pair[1] });
        });
        addGlobalEventHandler(types.associateFormControls, (event) => this.associated(event));
        window.addEventListener("pagehide", () => this.pageHide());
    }
    associated(event) {
        if (!this.shouldNotifyOnFormChanges || this.pendingAssociateNotification) return;
        const first = event.composedPath()[0];
        if (first && first.getAttribute && ["hidden", "button"].includes((first.getAttribute("type") || "").toLowerCase())) return;
        this.pendingAssociateNotification = true;
        FormMetadataJS.formsAndMetadata(KRTFormMetadataRequestPreFill, null);
        setTimeout(() => { this.pendingAssociateNotification = false; post({ name: "didAssociateFormControls" }); }, 0);
    }
    pageHide() {
        clearTimeout(this.focusManager.inputTimer);
        const active = document.activeElement;
        const record = active instanceof HTMLInputElement ? FormMetadataJS.textFieldOrSelectElementMetadata(active, KRTFormMetadataRequestNormal)[0] : null;
        post({ name: "pageHide", focusedElementMetadata: record });
    }
    formsMetadata(requestType, formMetadataHints) {
        if (requestType === KRTFormMetadataRequestPreFill || requestType === KRTFormMetadataRequestTesting) this.shouldNotifyOnFormChanges = true;
        // One pass: the boxes of the reported controls were read by the collection.
        return FormMetadataJS.inCollectionPass(() => {
            const [, records] = FormMetadataJS.formsAndMetadata(requestType, formMetadataHints || null);
            for (const record of records) {
                for (const control of record.FormControls) {
                    const element = FormMetadataJS.formControlWithUniqueID(control.ControlUniqueID);
                    if (element) FormMetadataJS.rectKeys(element, control);
                }
            }
            return records;
        });
    }
    getMetadataForFocusedElement() {
        const element = Shared.innermostActiveElement();
        if (!element || element === document.body) return [null, null];
        return withRect(FormMetadataJS.textFieldOrSelectElementMetadata(element, KRTFormMetadataRequestNormal));
    }
    getMetadataForControl(controlID) {
        const element = FormMetadataJS.formControlWithUniqueID(controlID);
        return element ? withRect(FormMetadataJS.textFieldOrSelectElementMetadata(element, KRTFormMetadataRequestNormal)) : [null, null];
    }
    textEditingStatus() {
        let inputs = 0, areas = 0;
        for (const element of FormMetadataJS.visibleNonEmptyFormTextControls()) {
            if (!FormMetadataJS.lastChangeWasUserEdit(element)) continue;
            if (element instanceof HTMLTextAreaElement) ++areas; else ++inputs;
        }
        return { numberOfTextInputElements: inputs, numberOfTextAreaElements: areas,
            hasOnBeforeUnloadEventHandler: !!(document.body && (document.body.onbeforeunload || document.body.hasAttribute("onbeforeunload"))) };
    }
    async fillFormWithPassword(formID, controlID, password, shouldBlur) {
        const ids = await FormMetadataJS.fillFormWithPassword(formID, password, controlID);
        // The engine's AutoFill visibility of each filled field.
        for (const id of ids || []) { const e = FormMetadataJS.formControlWithUniqueID(id); if (e) lumora.setAutoFillVisibility(e, shouldBlur ? "hidden" : "visible"); }
        if (shouldBlur && controlID) { const e = FormMetadataJS.formControlWithUniqueID(controlID); if (e) e.blur(); }
        const [, records] = FormMetadataJS.formsAndMetadata(KRTFormMetadataRequestNormal, null);
        return { controlIDs: ids, formMetadata: records.find((r) => r.FormID === formID) || null };
    }
    showAutoFillButtonInControl(controlID, buttonType) {
        const element = FormMetadataJS.formControlWithUniqueID(controlID);
        if (!element) return;
        if (buttonType !== "none") {
            if (Shared.innermostActiveElement() !== element) return;
            const style = getComputedStyle(element);
            const r = element.getBoundingClientRect();
            const logical = style.writingMode.startsWith("horizontal") ? r.width : r.height;
            if (logical < KRTMinimumLogicalWidthToShowManualAutoFillButton) return;
        }
        const current = buttonTypes.get(element) || "none";
        if (current === buttonType) return;
        lastButtonTypes.set(element, current);
        buttonTypes.set(element, buttonType);
        // The engine draws the button; pressing it fires the AutoFill request at the control.
        const engine = globalThis.lumora;
        if (engine && typeof engine.setAutoFillButtonType === "function") engine.setAutoFillButtonType(element, buttonType);
    }
    hideAutoFillButtonInControl(controlID) { this.showAutoFillButtonInControl(controlID, "none"); }
    setAutofillAvailable(controlID, isAutofillAvailable) {
        const element = FormMetadataJS.formControlWithUniqueID(controlID);
        if (element) lumora.setAutoFillAvailable(element, !!isAutofillAvailable);
    }
    blurControls(controlIDs) { for (const id of controlIDs || []) { const e = FormMetadataJS.formControlWithUniqueID(id); if (e) e.blur(); } }
    clearControls(controlIDs) { for (const id of controlIDs || []) FormMetadataJS.clearField(id); }
    setControlsAsAutoFilled(controlIDs, isAutoFilled) {
        for (const id of controlIDs || []) { const e = FormMetadataJS.formControlWithUniqueID(id); if (e) FormMetadataJS.setAutoFilled(e, !!isAutoFilled, false); }
    }
    annotateForm(formID, values) { FormMetadataJS.annotateFormWithID(formID, values); }
    focusControl(controlID, isForStreamlinedLogin) { FormMetadataJS.focusControl(controlID, isForStreamlinedLogin); }
    selectRangeInControl(controlID, location, length) { FormMetadataJS.setFormFieldSelection(controlID, location, length); }
    replaceRangeInControl(controlID, location, length, replacement, selectionStart) {
        const element = FormMetadataJS.formControlWithUniqueID(controlID);
        if (!element) return undefined;
        FormMetadataJS.replaceFormFieldRangeAndSelectTail(controlID, location, length, replacement, selectionStart);
        return FormMetadataJS.textFieldOrSelectElementMetadata(element, KRTFormMetadataRequestNormal);
    }
}

const controller = new Controller();
eventQueue.setDelegate(controller.dispatcher);
return controller;
})();
0;
