#include "Panemoor/WebViewHelpers/WebView/KRTQuickWebsiteSearchUserScriptProvider.h"

#include "Panemoor/WebViewHelpers/WebView/UserScriptPanemoorExtras.h"

using namespace outside::webengine;

namespace {

constexpr const char* kOpenSearchFinder = R"JS(
(function () {
  if (!document.head) return;
  for (const link of document.head.querySelectorAll('link')) {
    const rel = (link.getAttribute('rel') || '').toLowerCase().split(/\s+/);
    if (rel.includes('search') && link.getAttribute('type') === 'application/opensearchdescription+xml' && link.href) {
      lumora.messageHandlers.quickWebsiteSearchFoundOpenSearchURL.postMessage(String(link.href));
      return;
    }
  }
})();
)JS";

constexpr const char* kSearchURLDetector = R"JS(
document.addEventListener('submit', function (event) {
  const form = event.target;
  if (!(form instanceof HTMLFormElement)) return;
  if ((form.getAttribute('method') || 'get').toLowerCase() !== 'get') return;
  let action;
  try { action = new URL(form.action, location.href); } catch (e) { return; }
  if (action.protocol !== 'http:' && action.protocol !== 'https:') return;
  const textTypes = ['text', 'search', ''];
  const filled = Array.from(form.elements).filter(el => el instanceof HTMLInputElement &&
      textTypes.includes((el.getAttribute('type') || '').toLowerCase()) && el.value !== '' && el.getClientRects().length > 0);
  if (filled.length !== 1) return;
  const typed = filled[0];
  const encode = s => encodeURIComponent(s).replace(/%20/g, '+');
  const pairs = [];
  for (const el of form.elements) {
    if (!el.name || el.disabled) continue;
    if (el instanceof HTMLInputElement) {
      const type = (el.getAttribute('type') || 'text').toLowerCase();
      if (['submit', 'button', 'reset', 'image', 'file'].includes(type)) continue;
      if ((type === 'checkbox' || type === 'radio') && !el.checked) continue;
    } else if (!(el instanceof HTMLSelectElement) && !(el instanceof HTMLTextAreaElement)) {
      continue;
    }
    pairs.push(encode(el.name) + '=' + (el === typed ? '{searchTerms}' : encode(el.value)));
  }
  lumora.messageHandlers.quickWebsiteSearchDetectedSearchURL.postMessage(action.origin + action.pathname + '?' + pairs.join('&'));
}, true);
)JS";

}  // namespace

std::vector<UserScript> KRTQuickWebsiteSearchUserScriptProvider::userScriptsInContentWorld(const ContentWorldPtr& world) {
    return {
        lumora_userScriptWithSource(kOpenSearchFinder, UserScriptInjectionTime::AtDocumentEnd, true, {}, {}, "", world),
        lumora_userScriptWithSource(kSearchURLDetector, UserScriptInjectionTime::AtDocumentEnd, false, {}, {}, "", world),
    };
}
