# Unity builds: each target compiles its sources in batches of at most LUMORA_UNITY_BATCH_SIZE
# files (a batch is one translation unit that includes its files). Whole folders are packed
# into batches in the order the target lists them, and a folder larger than a batch is cut by
# each file's place in it, so that adding or excluding a file moves the files of its own batch
# (and, when its batch overflows, the small folders packed after it) and ccache keeps serving
# the rest.
#
# A source joins a batch when it keeps to what one translation unit of several files needs:
# names in its anonymous namespace (helpers, constants, fixtures) that no other file of its
# target uses too, no `using namespace` at file scope that changes what a later file means,
# and no macro left defined at its end. Renaming a helper is the first fix; a file that
# cannot join is listed below with the reason, and is then compiled alone.
# Sources with definitions of their own (lumora_path_definitions) are compiled alone anyway.

# Each repeats, or overloads, a name that a file before it in its batch keeps in its anonymous
# namespace (helpers such as malformed(), isCode(), sharedMutex, kFormat), so it is compiled alone.
set(LUMORA_UNITY_EXCLUDED
  # Names its own `Value` for the input type it converts, which another file of its batch
  # names for the value type.
  Keystile/Authorization/HZAuthorizationPublicKeyCredentialPRF.cpp
  Keystile/Authorization/Tests/AuthorizationControllerTests.cpp
  Keystile/RequestPanes/Tests/BarViewTests.cpp
  Lockwell/Model/VXAccountStoreSaving.cpp
  Lockwell/AddAccount/VXEditAccountWebsitesView.cpp
  Lockwell/AppShell/Tests/VXAppRootNavigationViewTests.cpp
  Lockwell/GroupSharing/Tests/VXAddGroupMembersViewModelTests.cpp
  Lockwell/ImportExport/Tests/VXGeneratedVorerodidSearchResultsTests.cpp
  Lockwell/RecentlyDeleted/Tests/VXAppRecentlyDeletedAccountsViewTests.cpp
  Lockwell/RecentlyDeleted/Tests/VXRecentlyDeletedAccountsViewModelTests.cpp
  Lockwell/SecurityRecommendations/Tests/VXAppSecurityRecommendationsModelTests.cpp
  Outside/Base/Defaults.cpp
  Outside/Base/KeyedArchive.cpp
  Outside/Base/PlistXMLCoding.cpp
  Keystile/CredentialExchange/HZCredentialImportManager.cpp
  Outside/Crypto/HmacSha256.cpp
  Outside/Crypto/Tests/P256Tests.cpp
  Outside/Crypto/Tests/RsaOaepTests.cpp
  Outside/Desktop/ExtensionRegistry.cpp
  Outside/Desktop/Workspace.cpp
  Outside/IPC/Entitlements.cpp
  Outside/IPC/Packet.cpp
  Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingTabState.cpp
  Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.cpp
  Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.cpp
  Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialExtensionArchiving.cpp
  Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.cpp
  Outside/UI/Tests/InspectorTests.cpp
  Outside/Vaultring/Vaultring.cpp
  Plinthor/AppCredentials/XJLumoraCredentialStoreSaving.cpp
  Outside/IPC/Tests/TransportTests.cpp
  Outside/WebEngine/WebsiteDataStore.cpp
  Outside/Nimbra/Server/SQLiteNimbraStorage.cpp
  Panemoor/WebViewHelpers/WebView/Tests/WebViewPanemoorExtrasTests.cpp
  # In a batch g++ 12 inlines differently and warns of what cannot happen
  # (-Wstringop-overflow on a vector resized by a computed length, -Wmaybe-uninitialized on an
  # optional account moved into a closure, or on an optional alert configuration cleared
  # through a binding).
  Keystile/Authorization/Tests/PasskeyCredentialCheckTests.cpp
  Lockwell/SetupFlows/VXAppTOTPMigrationView.cpp
  Lockwell/AddAccount/VXInvalidAccountAlert.cpp
)

# _lumora_unity_groups(TARGET SOURCES...)
# Whole folders are packed into batches in the order the sources come: a folder joins the
# batch being filled while the batch stays within LUMORA_UNITY_BATCH_SIZE files, else starts
# the next one; a folder larger than that is cut into batches of its own by each file's place
# in it. Small folders so share a batch: most of what a source of the view layer costs to
# compile is the templates it instantiates (observables, bindings, shared values), and the
# same ones were compiled again in each small folder's batch.
function(_lumora_unity_groups target)
  if(NOT LUMORA_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # The target's folders in the order their sources come, with their sources.
  set(folders)
  foreach(src ${ARGN})
    cmake_path(RELATIVE_PATH src BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
    cmake_path(GET rel PARENT_PATH folder)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT key IN_LIST folders)
      list(APPEND folders ${key})
      set(files_${key})
    endif()
    list(APPEND files_${key} ${src})
  endforeach()
  set(pack 0)
  set(packed 0)
  foreach(key ${folders})
    list(LENGTH files_${key} count)
    if(count GREATER LUMORA_UNITY_BATCH_SIZE)
      set(place 0)
      foreach(src ${files_${key}})
        math(EXPR batch "${place} / ${LUMORA_UNITY_BATCH_SIZE}")
        math(EXPR place "${place} + 1")
        _lumora_unity_place(${src} ${key}_${batch})
      endforeach()
      continue()
    endif()
    math(EXPR after "${packed} + ${count}")
    if(packed GREATER 0 AND after GREATER LUMORA_UNITY_BATCH_SIZE)
      math(EXPR pack "${pack} + 1")
      set(packed 0)
    endif()
    math(EXPR packed "${packed} + ${count}")
    foreach(src ${files_${key}})
      _lumora_unity_place(${src} pack_${pack})
    endforeach()
  endforeach()
endfunction()

function(_lumora_unity_place src group)
  cmake_path(RELATIVE_PATH src BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
  if(rel IN_LIST LUMORA_UNITY_EXCLUDED)
    set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  else()
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${group})
  endif()
endfunction()
