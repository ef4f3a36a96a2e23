// The browser's shared non-interface library (libVelloway) and the browser's own library
// (libLumora) as the account icon controller reaches them: each loaded by path the first time
// the controller needs one of its classes, the class then found by name (Keystile/PasswordManagerSupport/HZRuntimeLibrary.h). Each answer is kept
// once found, for the life of the process; a missing library or class is a fatal installation
// error that stops the process, reported under the source name
// "_HZPasswordManagerIconController_halvoOS".
#pragma once

struct KRTCacheClass;
struct KRTHistoryConnectionProxyClass;
struct HistoryClass;
struct HistoryConnectionProxyHolderClass;
struct PasswordManagerTouchIconCacheClass;

// The library's handle.
void* VellowayLibrary();
// The class object of KRTCache.
const KRTCacheClass* getKRTCacheClass();
// The class object of KRTHistoryConnectionProxy.
const KRTHistoryConnectionProxyClass* getKRTHistoryConnectionProxyClass();

// libLumora's handle.
void* LumoraLibrary();
// The class objects of History, HistoryConnectionProxyHolder and PasswordManagerTouchIconCache
// (Outside/Marrowin/Support/LumoraBrowserClasses.h).
const HistoryClass* getHistoryClass();
const HistoryConnectionProxyHolderClass* getHistoryConnectionProxyHolderClass();
const PasswordManagerTouchIconCacheClass* getPasswordManagerTouchIconCacheClass();
