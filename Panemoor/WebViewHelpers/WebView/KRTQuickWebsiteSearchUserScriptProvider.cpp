#include "Panemoor/WebViewHelpers/WebView/KRTQuickWebsiteSearchUserScriptProvider.h"

#include "Panemoor/WebViewHelpers/WebView/UserScriptPanemoorExtras.h"

using namespace outside::webengine;

namespace {

constexpr const char* kOpenSearchFinder = R"JS(//# sourceURL=__InjectedScript_OpenSearchURLFinder.js
(function () {
  if (!document.head) return;
  for (const link of document.head.querySelectorAll('link')) {
    if (link.getAttribute('rel') === 'search' && link.getAttribute('type') === 'application/opensearchdescription+xml') {
      lumora.messageHandlers.quickWebsiteSearchFoundOpenSearchURL.postMessage(String(link.href));
      return;
    }
  }
})();
0;
)JS";

constexpr const char* kSearchURLDetector = R"JS(//# sourceURL=__InjectedScript_QuickWebsiteSearchURLDetector.js
(function () {
  const CONTROLS = "button, fieldset, input:not([type='image']), object, output, select, textarea";
  const TEXT_TYPES = ['', 'date', 'datetime-local', 'email', 'isindex', 'month', 'number', 'password', 'search', 'tel', 'telephone',
                      'text', 'time', 'url', 'week'];
  const HOTEL_DOMAIN = 'hotelbooking.example';

  // The engine's flat-tree collector when the world has one, else the same walk over open shadow
  // trees. The web engine the browser runs on offers no such collector to script worlds, so
  // without this walk every form would count as having no controls and no search would ever
  // be reported.
  function collectInFlatTree(root, selector) {
    const out = [];
    (function walk(node) {
      for (const child of node.children || []) {
        if (child.matches(selector)) out.push(child);
        if (child.shadowRoot) walk(child.shadowRoot);
        walk(child);
      }
    })(root);
    return out;
  }
  function controlsOf(form) {
    try {
      const collect = typeof window.collectMatchingElementsInFlatTree === 'function' ? window.collectMatchingElementsInFlatTree : collectInFlatTree;
      return Array.from(collect(form, CONTROLS));
    } catch (e) {
      return [];
    }
  }
  function localName(e) { return (e.localName || e.nodeName || '').toLowerCase(); }
  function typeOf(e) { return (e.getAttribute('type') || '').toLowerCase(); }
  function isTextField(e) {
    if (localName(e) === 'textarea') return true;
    return localName(e) === 'input' && TEXT_TYPES.includes(typeOf(e));
  }
  function onHotelSite() { const h = location.hostname; return h === HOTEL_DOMAIN || h.endsWith('.' + HOTEL_DOMAIN); }
  function isPasswordLike(e) {
    if (localName(e) !== 'input') return false;
    try { if (e.matches(':-webkit-strong-password-autofilled')) return true; } catch (err) {}
    const security = getComputedStyle(e).getPropertyValue('-webkit-text-security');
    if (security && security !== 'none') return true;
    const type = typeOf(e);
    if (type === 'password') return true;
    if (type && type !== 'text') return false;
    return onHotelSite() && (e.name === 'guestPassword' || e.name === 'guestPasswordConfirm');
  }
  function isSearchLikeTextarea(e) {
    return localName(e) === 'textarea' &&
        (e.getAttribute('type') === 'search' || e.inputMode === 'search' || e.getAttribute('enterkeyhint') === 'search');
  }
  function selectUnchanged(select) {
    const options = Array.from(select.options);
    for (let i = 0; i < options.length; ++i) {
      const o = options[i];
      if (o.selected === o.defaultSelected) continue;
      if (!select.multiple && i === 0 && o.selected && !o.defaultSelected) continue;
      return false;
    }
    return true;
  }
  function unchangedOrHarmless(e) {
    const name = localName(e);
    if (name === 'button' || name === 'fieldset') return true;
    if (name === 'select') return selectUnchanged(e);
    if (name !== 'input') return isSearchLikeTextarea(e);
    const type = typeOf(e);
    if (type === 'radio' || type === 'checkbox') return e.checked === e.defaultChecked;
    if (['hidden', 'reset', 'submit', 'button', 'image'].includes(type)) return true;
    return isTextField(e) && !isPasswordLike(e);
  }
  function isVisible(e) { return e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden'; }
  function isSubmit(e) { return (localName(e) === 'button' || localName(e) === 'input') && typeOf(e) === 'submit'; }
  function isSuccessful(e) {
    if (e.disabled || !e.name || !e.value) return false;
    const name = localName(e);
    if (name === 'select') return true;
    if (name === 'button') return typeOf(e) === 'submit';
    if (name !== 'input') return false;
    const type = typeOf(e);
    if (type === 'submit' || type === 'hidden') return true;
    if (type === 'checkbox' || type === 'radio') return e.checked;
    return isTextField(e);
  }
  function encode(s) { return encodeURIComponent(s).replace(/%20/g, '+'); }
  function searchURL(form, controls, field) {
    const action = form.getAttribute('action');
    if (!action) return null;
    if (!/^https?:/i.test(form.action)) return null;
    const parts = [];
    let submitSeen = false;
    for (const e of controls) {
      if (e !== field && !isSuccessful(e)) continue;
      if (isSubmit(e)) {
        if (submitSeen) continue;
        submitSeen = true;
      }
      parts.push(encode(e.name) + '=' + (e === field ? '{searchTerms}' : encode(e.value)));
    }
    const anchor = document.createElement('a');
    anchor.href = form.action;
    anchor.search = '?' + parts.join('&');
    return anchor.href;
  }
  window.addEventListener('submit', function (event) {
    const form = event.target;
    if (!form || localName(form) !== 'form') return;
    if ((form.method || '').toLowerCase() !== 'get') return;
    const controls = controlsOf(form);
    if (!controls.length || !controls.every(unchangedOrHarmless)) return;
    const filled = controls.filter(e => isVisible(e) && e.value && isTextField(e));
    if (filled.length !== 1) return;
    const url = searchURL(form, controls, filled[0]);
    if (url) lumora.messageHandlers.quickWebsiteSearchDetectedSearchURL.postMessage(url);
  }, true);
})();
0;
)JS";

}  // namespace

std::vector<UserScript> KRTQuickWebsiteSearchUserScriptProvider::userScriptsInContentWorld(const ContentWorldPtr& world) {
    return {
        lumora_userScriptWithSource(kOpenSearchFinder, UserScriptInjectionTime::AtDocumentEnd, true, {}, {}, "", world),
        lumora_userScriptWithSource(kSearchURLDetector, UserScriptInjectionTime::AtDocumentEnd, false, {}, {}, "", world),
    };
}
