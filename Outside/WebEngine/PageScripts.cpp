#include "Outside/WebEngine/_PageScripts.h"

#include <algorithm>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

namespace outside::webengine::detail {

std::string jsStringLiteral(const std::string& text) {
    // JSON string syntax is JavaScript string syntax; invalid UTF-8 is replaced, not refused.
    std::string out = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // U+2028 and U+2029 are legal in JSON strings and, since ES2019, in JavaScript ones too;
    // escaped anyway for older parsers.
    for (auto [from, to] : {std::pair{"\xE2\x80\xA8", "\\u2028"}, std::pair{"\xE2\x80\xA9", "\\u2029"}}) {
        for (auto pos = out.find(from); pos != std::string::npos; pos = out.find(from, pos + 6)) out.replace(pos, 3, to);
    }
    return out;
}

static std::string regexList(const std::vector<std::string>& patterns) {
    std::string out = "[";
    for (const auto& pattern : patterns) {
        auto regex = matchPatternRegex(pattern);
        if (!regex) continue;  // a malformed pattern matches nothing
        if (out.size() > 1) out += ",";
        out += "new RegExp(" + jsStringLiteral(*regex) + ")";
    }
    return out + "]";
}

std::string wrapUserScript(const UserScript& script) {
    std::string guard = "(function(){";
    if (script.forMainFrameOnly) guard += "if(window.top!==window)return false;";
    guard += "const u=String(location.href);";
    if (!script.includeMatchPatternStrings.empty())
        guard += "if(!" + regexList(script.includeMatchPatternStrings) + ".some(r=>r.test(u)))return false;";
    if (!script.excludeMatchPatternStrings.empty())
        guard += "if(" + regexList(script.excludeMatchPatternStrings) + ".some(r=>r.test(u)))return false;";
    guard += "return true;})()";
    if (script.injectionTime == UserScriptInjectionTime::AtDocumentStart) {
        // Run as global code so that top-level `var` and function declarations land on the
        // world's global object, as they would in a plain script.
        return "if(" + guard + "){\n" + script.source + "\n}\n";
    }
    return "if(" + guard + "){const __lumoraRun=function(){\n" + script.source +
           "\n};if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',__lumoraRun,{once:true});"
           "else __lumoraRun();}\n";
}

std::string messagePrelude(const std::vector<std::string>& handlerNames, bool withReplies, bool withFormSubmission) {
    std::string names = "[";
    for (const auto& n : handlerNames) names += (names.size() > 1 ? "," : "") + jsStringLiteral(n);
    names += "]";
    // The binding is taken into this closure and removed from the global object, so nothing
    // else in the world can post around the typed envelope. Posting to a world without the
    // binding fails quietly: the engine never routes a message to a world it was not meant for.
    return std::string("(function(){const g=globalThis;const post=g.") + kMessageBindingName + ";try{delete g." +
           kMessageBindingName + ";}catch(e){}if(typeof post!=='function')return;"
           "const pending=new Map();let next=1;const replies=" + (withReplies ? "true" : "false") + ";"
           "const handlers={};for(const name of " + names + "){handlers[name]=Object.freeze({postMessage(body){"
           "let text;try{text=JSON.stringify(body===undefined?null:body);}catch(e){return Promise.reject(new TypeError('The message body cannot be sent'));}"
           "if(text===undefined)text='null';"
           "const id=next++;const envelope='{\"h\":'+JSON.stringify(name)+',\"i\":'+id+',\"b\":'+text+'}';"
           "return new Promise((resolve,reject)=>{pending.set(id,{resolve,reject});post(envelope);});}})}"
           "Object.defineProperty(g,'" + kReplyFunctionName + "',{value:function(id,ok,value){const p=pending.get(id);if(!p)return;pending.delete(id);"
           "if(ok)p.resolve(value);else p.reject(new Error(String(value)));},enumerable:false});"
           "const root=g.lumora||{};root.messageHandlers=Object.freeze(Object.assign({},root.messageHandlers||{},handlers));"
           // The engine hears of the main frame's visual viewport changing (a pinch changes its
           // scale without resizing anything, and pans it without scrolling the page), so the
           // view keeps its geometry up to date.
           "if(window.top===window&&g.visualViewport)for(const type of['resize','scroll'])g.visualViewport.addEventListener(type,()=>post('" + std::string(kViewportChangedPayload) + "'));" +
           // The submit road is left for the AutoFill button script, which runs next in this
           // world and takes it away before any other script of the world runs.
           (withFormSubmission ? "Object.defineProperty(root,'__lumoraFormSubmission',{value:function(info){let text;try{text=JSON.stringify(info===undefined?null:info);}catch(e){text='null';}"
                                 "if(text===undefined)text='null';post('{\"h\":\"\",\"i\":'+(next++)+',\"b\":'+text+'}');},configurable:true});"
                               : "") +
           "Object.defineProperty(g,'lumora',{value:root,enumerable:false,configurable:true,writable:true});})();\n";
}

std::string latin1StringLiteral(const std::string& bytes) {
    // Each byte is one character of the string: printable ASCII as itself, the rest escaped.
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out + "\"";
}

std::string namedScriptBufferPrelude(const std::vector<std::pair<std::string, std::string>>& buffers) {
    std::string entries = "[";
    for (const auto& [name, bytes] : buffers)
        entries += (entries.size() > 1 ? "," : "") + std::string("[") + jsStringLiteral(name) + "," + latin1StringLiteral(bytes) + "]";
    entries += "]";
    // A buffer is handed out as a new ArrayBuffer each time, so no script changes another's
    // copy. A script is evaluated by the engine as global code of the world (its declarations
    // are the world's, as a plain script's), under its source URL; the promise settles with
    // its completion value or its error. A source URL is one line: a line break in it would
    // end the comment that names it and let the rest run as code, so such a URL is refused.
    return std::string("(function(){const g=globalThis;const evaluate=g.") + kEvaluationBindingName + ";try{delete g." +
           kEvaluationBindingName + ";}catch(e){}const buffers=new Map(" + entries + ");const root=g.lumora||{};"
           "root.namedScriptBuffer=function(name){const text=buffers.get(String(name));if(text===undefined)return null;"
           "const bytes=new Uint8Array(text.length);for(let i=0;i<text.length;++i)bytes[i]=text.charCodeAt(i);return bytes.buffer;};"
           "if(typeof evaluate==='function'){const pending=new Map();let next=1;"
           "Object.defineProperty(g,'" + kEvaluationSettleFunctionName + "',{value:function(id,ok,value){const p=pending.get(id);if(!p)return;pending.delete(id);"
           "if(ok)p.resolve(value);else p.reject(new Error(String(value)));},enumerable:false});"
           "root.evaluateScript=function(source,sourceURL){const url=String(sourceURL);"
           "if(/[\\r\\n\\u2028\\u2029]/.test(url))return Promise.reject(new TypeError('A source URL is one line'));"
           "const id=next++;const envelope=JSON.stringify({i:id,s:String(source),u:url});"
           "return new Promise((resolve,reject)=>{pending.set(id,{resolve,reject});evaluate(envelope);});};}"
           "Object.defineProperty(g,'lumora',{value:root,enumerable:false,configurable:true,writable:true});})();\n";
}

std::string autoFillButtonScript() {
    // The button is the engine's: a host of its own at the control's end edge, its button in a
    // closed shadow tree the page cannot reach into. It follows the control as the page scrolls
    // or the window changes size, and goes with the control. Pressing it leaves the focus in
    // the control (the press is not the page's: it goes no further than the button) and fires
    // the AutoFill request event at the control. The world's scripts can tell that event from
    // one the page made up (`lumora.isAutoFillButtonEvent`): the page's is another object.
    return "(function(){const g=globalThis;const root=g.lumora||{};const shown=new Map();const fired=new WeakSet();let listening=false;"
           "const labels={credentials:'Passwords',contacts:'Contacts','strong-password':'Strong password','credit-card':'Credit cards',loading:'Loading'};"
           "const place=()=>{for(const [control,b] of shown){if(!control.isConnected){b.host.remove();shown.delete(control);continue;}"
           "const r=control.getBoundingClientRect();const size=Math.max(12,Math.min(r.height-4,24));"
           "b.host.style.cssText='all:initial;position:fixed;z-index:2147483647;left:'+(r.right-size-4)+'px;top:'+(r.top+(r.height-size)/2)+'px;width:'+size+'px;height:'+size+'px;';}};"
           "const listen=()=>{if(listening)return;listening=true;g.addEventListener('scroll',place,{capture:true,passive:true});"
           "g.addEventListener('resize',place,{passive:true});new MutationObserver(place).observe(document,{childList:true,subtree:true});};"
           "root.setAutoFillButtonType=function(control,type){if(!(control instanceof Element))return;const old=shown.get(control);"
           "if(!labels[type]){if(old){old.host.remove();shown.delete(control);}return;}"
           "if(old){old.button.setAttribute('aria-label',labels[type]);old.button.dataset.type=type;place();return;}"
           "const host=document.createElement('div');const shadow=host.attachShadow({mode:'closed'});"
           "const style=document.createElement('style');style.textContent='button{all:initial;box-sizing:border-box;width:100%;height:100%;border-radius:4px;"
           "background:#e8e8ed;border:1px solid #b0b0b8;cursor:default}button:hover{background:#d8d8e0}';"
           "const button=document.createElement('button');button.type='button';button.tabIndex=-1;button.setAttribute('aria-label',labels[type]);button.dataset.type=type;"
           "const stop=(e)=>{e.preventDefault();e.stopPropagation();};"
           "for(const t of ['pointerdown','mousedown','pointerup','mouseup'])button.addEventListener(t,stop);"
           "button.addEventListener('click',(e)=>{stop(e);const request=new Event('lumoraautofillrequest',{bubbles:true,composed:true});"
           "fired.add(request);control.dispatchEvent(request);});"
           "shadow.append(style,button);(document.documentElement||document).appendChild(host);shown.set(control,{host,button});listen();place();};"
           "root.isAutoFillButtonEvent=(event)=>fired.has(event);"
           // The engine's AutoFill events, fired in this world at what they are about (bubbling
           // and composed): "lumorabeforefocus" and "lumorabeforeblur" as a control gains and
           // loses focus, "lumorausertextinput" as the person types into it, "lumorasubmit" at a
           // form about to be submitted, "lumorafocuseddisconnected" at the focused control when
           // it leaves the document, and "lumoraassociateformcontrols" at each control the page
           // adds. Only the person's own focus, typing and submission count; the world's
           // scripts tell these events from ones a page made up (`lumora.isAutoFillEvent`).
           "const events=new WeakSet();const fire=(target,type)=>{const e=new Event(type,{bubbles:true,composed:true});events.add(e);target.dispatchEvent(e);};"
           "const first=(e)=>{const t=e.composedPath()[0];return t instanceof Element?t:null;};let focused=null;"
           // The engine's AutoFill marks of a control, which the world's scripts set and read:
           // whether AutoFill is available in it, its AutoFill visibility ("visible" or
           // "hidden"), and its autofilled state ("filled", "obscured" or none), which ends when
           // the person edits the control.
           "const autoFilled=new WeakMap(),available=new WeakMap(),visibility=new WeakMap();"
           "root.setAutoFilled=(el,filled,obscured)=>{if(el instanceof Element)autoFilled.set(el,filled?(obscured?'obscured':'filled'):null);};"
           "root.autoFilledState=(el)=>autoFilled.get(el)||null;"
           "root.setAutoFillAvailable=(el,on)=>{if(el instanceof Element)available.set(el,!!on);};"
           "root.isAutoFillAvailable=(el)=>!!available.get(el);"
           "root.setAutoFillVisibility=(el,v)=>{if(el instanceof Element)visibility.set(el,v==='hidden'?'hidden':'visible');};"
           "root.autoFillVisibility=(el)=>visibility.get(el)||null;"
           // And the engine's per-element user info slot, which the world's scripts fill.
           "const userInfo=new WeakMap();root.setUserInfo=(el,info)=>{if(el instanceof Element)userInfo.set(el,info);};"
           "root.userInfo=(el)=>userInfo.has(el)?userInfo.get(el):null;"
           "g.addEventListener('focusin',(e)=>{const t=e.isTrusted&&first(e);if(!t)return;for(const n of e.composedPath())if(n instanceof ShadowRoot)watch(n);focused=t;fire(t,'lumorabeforefocus');},true);"
           "g.addEventListener('focusout',(e)=>{const t=e.isTrusted&&first(e);if(!t)return;if(focused===t)focused=null;fire(t,'lumorabeforeblur');},true);"
           // Whether a control's last change was the person's: the engine keeps the value the
           // person's last edit left, and a value changed since (by the page's script or by
           // AutoFill) is no longer the person's.
           "const edited=new WeakMap();const valueOf=(el)=>(el instanceof HTMLInputElement||el instanceof HTMLTextAreaElement||el instanceof HTMLSelectElement)?el.value:el.textContent;"
           "root.lastChangeWasUserEdit=(el)=>el instanceof Element&&edited.has(el)&&edited.get(el)===valueOf(el);"
           // Text the page's script puts in through the editing commands comes with a trusted
           // "input" event as well, but not after a "beforeinput" whose dispatch has ended: the
           // person's text edit is announced by one, then made. (A choice the person makes in a
           // select, a box or a range is no text edit and has no "beforeinput"; no editing
           // command makes one.)
           "let announced=null,announcedAt=null;g.addEventListener('beforeinput',(e)=>{if(!e.isTrusted)return;announced=e;announcedAt=first(e);},true);"
           "const chosen=(t)=>t instanceof HTMLSelectElement||(t instanceof HTMLInputElement&&/^(checkbox|radio|range|color|file)$/.test(t.type));"
           "g.addEventListener('input',(e)=>{const t=e.isTrusted&&first(e);if(!t)return;"
           "const edit=announced&&announced.eventPhase===Event.NONE&&announcedAt===t;announced=announcedAt=null;if(!edit&&!chosen(t))return;"
           "if(autoFilled.get(t))autoFilled.set(t,null);edited.set(t,valueOf(t));fire(t,'lumorausertextinput');},true);"
           // The engine's submit notification goes once the page's own handlers have had the
           // event (at the window as it bubbles, or after the dispatch where the page stopped
           // it on the way), and only when none of them cancelled it: a submission the page
           // cancels does not happen, so it is not reported. It carries the form element's user
           // info as the world's scripts left it when "lumorasubmit" reached them (a copy: what
           // they change in it later is another submission's).
           // A submission still waiting for its timer is told of before the next one starts,
           // so they are told of in the order the person made them.
           "const submitForm=root.__lumoraFormSubmission;delete root.__lumoraFormSubmission;const untold=new Set();"
           "g.addEventListener('submit',(e)=>{if(!e.isTrusted||!(e.target instanceof Element))return;for(const t of [...untold])t();"
           "const form=e.target;fire(form,'lumorasubmit');"
           "let info=null;try{info=userInfo.has(form)?JSON.parse(JSON.stringify(userInfo.get(form))||'null'):null;}catch(x){}"
           "let told=false;const last=(x)=>{if(x===e)tell();};"
           "const tell=()=>{if(told)return;told=true;untold.delete(tell);g.removeEventListener('submit',last);"
           "if(!e.defaultPrevented&&typeof submitForm==='function')submitForm(info);};untold.add(tell);"
           "g.addEventListener('submit',last);setTimeout(tell,0);},true);"
           // The document and every shadow tree the world can see are watched: a shadow tree
           // as it comes in with its host, and one the focus is found in. (A closed shadow tree
           // is its page's own and shows the world only its host.)
           "const watched=new WeakSet();const observer=new MutationObserver((records)=>{if(focused&&!focused.isConnected){const gone=focused;focused=null;fire(gone,'lumorafocuseddisconnected');}"
           "for(const r of records)for(const n of r.addedNodes){if(n instanceof Element)for(const c of controlsIn(n))fire(c,'lumoraassociateformcontrols');}});"
           "const watch=(node)=>{if(watched.has(node))return;watched.add(node);observer.observe(node,{childList:true,subtree:true});};"
           "const controlsIn=(n)=>{const controls=[];const visit=(el)=>{if(el.matches('input, select, textarea'))controls.push(el);"
           "if(el.shadowRoot){watch(el.shadowRoot);for(const c of el.shadowRoot.querySelectorAll('*'))visit(c);}};"
           "visit(n);for(const c of n.querySelectorAll('*'))visit(c);return controls;};watch(document);"
           "root.isAutoFillEvent=(event)=>fired.has(event)||events.has(event);"
           "Object.defineProperty(g,'lumora',{value:root,enumerable:false,configurable:true,writable:true});})();\n";
}

std::string elementHidingScript(const std::vector<std::shared_ptr<const contentrules::ContentRuleList>>& lists) {
    std::string rules;
    for (const auto& list : lists) {
        if (!list) continue;
        for (const auto& rule : list->rules()) {
            if (rule.actionType != "css-display-none" || rule.selector.empty()) continue;
            rules += (rules.empty() ? "[" : ",") + std::string("[") + jsStringLiteral(rule.urlFilter) + "," + jsStringLiteral(rule.selector) + "]";
        }
    }
    if (rules.empty()) return {};
    // Each selector is checked by the engine's own parser, and one that could close the rule
    // block is refused, so a rule's selector can only ever select.
    return "(function(){const rules=" + rules + "];const u=String(location.href);const sel=[];"
           "for(const [f,s] of rules){try{if(/[{}]/.test(s)||!new RegExp(f).test(u))continue;document.createDocumentFragment().querySelector(s);sel.push(s);}catch(e){}}"
           "if(!sel.length)return;const css=sel.map(s=>s+'{display:none!important;}').join('\\n');"
           "const put=()=>{const st=document.createElement('style');st.textContent=css;(document.head||document.documentElement).appendChild(st);};"
           "if(document.documentElement)put();else new MutationObserver((m,o)=>{if(document.documentElement){o.disconnect();put();}}).observe(document,{childList:true});})();\n";
}

std::string userStyleSheetScript(const std::vector<PageStyleSheet>& sheets) {
    std::string list = "[";
    for (const auto& sheet : sheets) {
        if (list.size() > 1) list += ",";
        list += "[" + jsStringLiteral(sheet.source) + "," + (sheet.forMainFrameOnly ? "true" : "false") + "," +
                regexList(sheet.includeMatchPatternStrings) + "," + regexList(sheet.excludeMatchPatternStrings) + "]";
    }
    list += "]";
    // The sheets of the previous run in this document go first. The style elements are put
    // back whenever the page takes them out, and kept last so they come after the page's own.
    return "(function(){const g=globalThis;const old=g.__lumoraUserStyleSheets;if(old){old.observer&&old.observer.disconnect();"
           "for(const e of old.elements)e.remove();}const state={elements:[],observer:null};"
           "Object.defineProperty(g,'__lumoraUserStyleSheets',{value:state,configurable:true,enumerable:false});"
           "const u=String(location.href);const top=window.top===window;const css=[];"
           "for(const [source,mainOnly,include,exclude] of " + list + "){"
           "if(mainOnly&&!top)continue;if(include.length&&!include.some(r=>r.test(u)))continue;if(exclude.some(r=>r.test(u)))continue;css.push(source);}"
           "if(!css.length)return;"
           "for(const text of css){const st=document.createElement('style');st.textContent=text;state.elements.push(st);}"
           "const put=()=>{const root=document.documentElement;if(!root)return;"
           "const last=state.elements[state.elements.length-1];if(state.elements.every(e=>e.parentNode===root)&&root.lastElementChild===last)return;"
           "for(const e of state.elements)root.appendChild(e);};"
           "state.observer=new MutationObserver(put);state.observer.observe(document,{childList:true,subtree:true,characterData:true});put();})();\n";
}

PageContent pageContent(const UserContentController& controller) {
    PageContent content;
    // Handlers grouped by world; the prelude of a world must run before its user scripts.
    std::map<std::string, std::vector<std::string>> handlersByWorld;
    for (const auto& entry : controller.scriptMessageHandlers()) {
        std::string world = entry.world->isPageWorld() ? std::string() : entry.world->name();
        handlersByWorld[world].push_back(entry.name);
    }
    // A world told of form submissions posts them on the message binding too.
    std::set<std::string> submissionWorlds;
    const auto buttonWorlds = controller.autoFillButtonWorlds();
    for (const auto& entry : controller.formSubmissionHandlers()) {
        if (std::find(buttonWorlds.begin(), buttonWorlds.end(), entry.world) == buttonWorlds.end()) continue;
        std::string world = entry.world->isPageWorld() ? std::string() : entry.world->name();
        submissionWorlds.insert(world);
        handlersByWorld[world];
    }
    for (const auto& [world, names] : handlersByWorld) {
        content.messageWorlds.push_back(world);
        content.scripts.push_back({world, messagePrelude(names, true, submissionWorlds.contains(world))});
    }
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> buffersByWorld;
    for (const auto& buffer : controller.namedScriptBuffers()) {
        std::string world = buffer.world->isPageWorld() ? std::string() : buffer.world->name();
        buffersByWorld[world].emplace_back(buffer.name, buffer.bytes);
    }
    for (const auto& [world, buffers] : buffersByWorld) {
        content.evaluationWorlds.push_back(world);
        content.scripts.push_back({world, namedScriptBufferPrelude(buffers)});
    }
    for (const auto& world : controller.autoFillButtonWorlds())
        content.scripts.push_back({world->isPageWorld() ? std::string() : world->name(), autoFillButtonScript()});
    for (const auto& script : controller.userScripts()) {
        std::string world = script.contentWorld->isPageWorld() ? std::string() : script.contentWorld->name();
        content.scripts.push_back({world, wrapUserScript(script)});
    }
    // The engine's focus moves end at the window once the world's own listeners there (its
    // user scripts add theirs at document start, before any of the page's) have had them, so
    // the page's scripts never hear one, not even at the window as it captures.
    for (const auto& world : controller.autoFillButtonWorlds())
        content.scripts.push_back({world->isPageWorld() ? std::string() : world->name(),
                                   "(function(){for(const t of ['lumorabeforefocus','lumorabeforeblur'])"
                                   "globalThis.addEventListener(t,(e)=>e.stopImmediatePropagation(),true);})();\n"});
    content.ruleLists = controller.contentRuleLists();
    if (auto hiding = elementHidingScript(content.ruleLists); !hiding.empty()) content.scripts.push_back({kEngineWorldName, std::move(hiding)});
    return content;
}

}  // namespace outside::webengine::detail
