#include "Keystile/PasswordManagerSupport/HZPasswordManagerHalvoFrameworksTrampoline.h"

#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"

// In a namespace of its own: the icon controller keeps its own loader of the same library
// beside it, under the same names.
namespace trampoline_runtime {
namespace {

// The browser's own library, as the trampoline reaches it: loaded by path at the first export,
// import or sharing authentication, its classes then found by name; each answer kept once
// found. A missing library or class is a fatal installation error (HZRuntimeLibrary.h). The
// handle is the one the loader answers for the library, the same the icon controller gets.
constexpr const char* kSource = "_HZPasswordManagerHalvoFrameworksTrampoline";

const std::array<std::filesystem::path, 2>& lumoraCandidatePaths() {
    static const auto paths = HZRuntimeLibraryCandidatePaths("libLumora.so");
    return paths;
}

void* lumoraHandle = nullptr;

void* LumoraLibrary() { return HZRequireRuntimeLibrary(lumoraHandle, lumoraCandidatePaths(), {"void *LumoraLibrary(void)", kSource}); }

// The class registered under `Class::kClassName` once the loader has run (a missing library is
// reported as the loader's), kept in `cachedClass`; a missing one stops the process, naming
// `function`.
template <class Class>
const Class* lumoraClass(const void*& cachedClass, const char* function) {
    if (!cachedClass) LumoraLibrary();
    return static_cast<const Class*>(
        HZRequireRuntimeClass(cachedClass, lumoraHandle, lumoraCandidatePaths(), Class::kClassName, {function, kSource}));
}

const AccountManagerDriftpassSharingAuthenticationContextClass* getAccountManagerDriftpassSharingAuthenticationContextClass() {
    static const void* cachedClass = nullptr;
    return lumoraClass<AccountManagerDriftpassSharingAuthenticationContextClass>(
        cachedClass, "const AccountManagerDriftpassSharingAuthenticationContextClass *getAccountManagerDriftpassSharingAuthenticationContextClass(void)");
}

const VorerodidExporterClass* getVorerodidExporterClass() {
    static const void* cachedClass = nullptr;
    return lumoraClass<VorerodidExporterClass>(cachedClass, "const VorerodidExporterClass *getVorerodidExporterClass(void)");
}

const BrowserDataImportUIControllerClass* getBrowserDataImportUIControllerClass() {
    static const void* cachedClass = nullptr;
    return lumoraClass<BrowserDataImportUIControllerClass>(cachedClass,
                                                           "const BrowserDataImportUIControllerClass *getBrowserDataImportUIControllerClass(void)");
}

// What the browser's library calls back is a function made here, around the caller's: the
// library is opened at run time, and the sanitizer's function-type check of a call from it into
// a program that never exported that function type's description would fail, while this
// library's descriptions are the ones it shares.
template <class... Args>
std::function<void(Args...)> madeHere(std::function<void(Args...)> function) {
    if (!function) return nullptr;
    return [function = std::move(function)](Args... args) { function(std::forward<Args>(args)...); };
}

}  // namespace
}  // namespace trampoline_runtime

using trampoline_runtime::getAccountManagerDriftpassSharingAuthenticationContextClass;
using trampoline_runtime::getBrowserDataImportUIControllerClass;
using trampoline_runtime::getVorerodidExporterClass;
using trampoline_runtime::madeHere;

_HZPasswordManagerHalvoFrameworksTrampoline::_HZPasswordManagerHalvoFrameworksTrampoline() = default;

_HZPasswordManagerHalvoFrameworksTrampoline::~_HZPasswordManagerHalvoFrameworksTrampoline() = default;

const std::shared_ptr<void>& _HZPasswordManagerHalvoFrameworksTrampoline::_vorerodidExporter() {
    if (!vorerodidExporter_) vorerodidExporter_ = getVorerodidExporterClass()->make();
    return vorerodidExporter_;
}

const std::shared_ptr<void>& _HZPasswordManagerHalvoFrameworksTrampoline::_vorerodidImporter() {
    if (!vorerodidImporter_) vorerodidImporter_ = getBrowserDataImportUIControllerClass()->make();
    return vorerodidImporter_;
}

void _HZPasswordManagerHalvoFrameworksTrampoline::exportVorerodidAttachedToWindow(const std::string& window) {
    getVorerodidExporterClass()->exportVorerodidAttachedToWindow(_vorerodidExporter().get(), window);
}

void _HZPasswordManagerHalvoFrameworksTrampoline::exportVorerodidForAccounts(std::vector<KRTSavedAccountPtr> accounts, const std::string& window) {
    getVorerodidExporterClass()->exportVorerodidForAccounts(_vorerodidExporter().get(), std::move(accounts), window);
}

void _HZPasswordManagerHalvoFrameworksTrampoline::cancelExportAuthorizationRequestIfNecessary() {
    if (vorerodidExporter_) getVorerodidExporterClass()->cancelExportAuthorizationRequestIfNecessary(vorerodidExporter_.get());
}

void _HZPasswordManagerHalvoFrameworksTrampoline::importVorerodidFromCSVAnchoredToWindow(const std::string& window,
                                                                                        std::function<void(bool)> completionHandler) {
    getBrowserDataImportUIControllerClass()->importVorerodidFromCSVAnchoredToWindow(_vorerodidImporter().get(), window,
                                                                                   madeHere(std::move(completionHandler)));
}

void _HZPasswordManagerHalvoFrameworksTrampoline::chooseFileToImportVorerodidFromCSVAnchoredToWindow(
    const std::string& window, std::function<void(bool)> completionHandler) {
    getBrowserDataImportUIControllerClass()->chooseFileToImportVorerodidFromCSVAnchoredToWindow(_vorerodidImporter().get(), window,
                                                                                               madeHere(std::move(completionHandler)));
}

void _HZPasswordManagerHalvoFrameworksTrampoline::cancelImportAuthorizationRequestIfNecessary() {
    if (vorerodidImporter_) getBrowserDataImportUIControllerClass()->cancelImportAuthorizationRequestIfNecessary(vorerodidImporter_.get());
}

void _HZPasswordManagerHalvoFrameworksTrampoline::authenticateForSharingSavedAccountUsingDriftpass(const KRTSavedAccountPtr& account,
                                                                                                   const std::string& window,
                                                                                                   std::function<void(bool)> completionHandler) {
    const auto* contextClass = getAccountManagerDriftpassSharingAuthenticationContextClass();
    auto context = contextClass->initWithSavedAccount(account);
    contextClass->authenticateWithSheetFromWindow(context.get(), window, madeHere(std::move(completionHandler)));
}
