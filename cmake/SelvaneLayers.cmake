# One static library per layer; sources are picked up from the layer's folder.
# The sanitizer build makes them shared libraries instead: there every test
# executable would otherwise carry its own instrumented copy of all of them
# (about 170 MB each, 16 GB for the tests), and linking them is most of its time.
if(SELVANE_SANITIZE)
  set(SELVANE_LAYER_TYPE SHARED)
  # This tree is never packaged: a program installed from it (a test installs
  # one) loads the libraries from here.
  set(CMAKE_INSTALL_RPATH "${CMAKE_BINARY_DIR}")
else()
  set(SELVANE_LAYER_TYPE STATIC)
endif()
# Each layer links only the layers below it:
#   selvane_platform <- selvane_core <- selvane_ui <- selvane_features <- selvane_app
# (scripts/check-layers, run as a test, holds the includes and links to this).
function(selvane_sources out dir)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.h" "${PROJECT_SOURCE_DIR}/${dir}/*.qrc")
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# Batches a library's sources one folder to a unit (CMake's unity groups)
# instead of a dozen at a time in path order: each folder right under `dir` is
# one unit, and the files right in `dir` another. A file added to a folder
# then rebuilds that folder's unit alone (in path order it would shift most of
# the library's batches), and a name local to a source need only be unique
# within its folder: scripts/check-file-local-names reads these calls.
function(selvane_batch_by_folder target dir)
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  get_target_property(_sources ${target} SOURCES)
  foreach(_src IN LISTS _sources)
    if(_src MATCHES "\\.cpp$")
      file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}/${dir}" "${_src}")
      if(_rel MATCHES "^([^/]+)/")
        set(_group "${CMAKE_MATCH_1}")
      else()
        set(_group "top")
      endif()
      set_source_files_properties("${_src}" PROPERTIES UNITY_GROUP "${_group}")
    endif()
  endforeach()
endfunction()

# The Qt and standard headers nearly every file includes, compiled once per
# target instead of once per file (a large share of the build's time).
option(SELVANE_PCH "Precompile the common Qt headers" ON)
set(SELVANE_PCH_CORE <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo>
  <QtCore/QHash> <QtCore/QList> <QtCore/QMetaType> <QtCore/QObject> <QtCore/QPointer> <QtCore/QSet>
  <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer> <QtCore/QUrl> <QtCore/QVariant> <functional>
  <memory> <optional> <vector>)
set(SELVANE_PCH_WIDGETS ${SELVANE_PCH_CORE} <QtGui/QColor> <QtGui/QImage> <QtGui/QPainter> <QtGui/QPalette>
  <QtWidgets/QLabel> <QtWidgets/QLayout> <QtWidgets/QWidget>)
function(selvane_pch target)
  if(SELVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# The desktop underneath: files, settings, metadata index, previews.
selvane_sources(PLATFORM_SOURCES src/platform)
# The decoding helper's and the process supervisor's entry points are
# executables of their own (below).
list(FILTER PLATFORM_SOURCES EXCLUDE REGEX "/src/platform/quicklook/helper/")
list(FILTER PLATFORM_SOURCES EXCLUDE REGEX "/src/platform/process/supervisor/")
add_library(selvane_platform ${SELVANE_LAYER_TYPE} ${PLATFORM_SOURCES})
# What only the decoding helper runs (the recognition engine, PDF rendering,
# the helper's request loop) stays in objects of its own, outside the batched
# sources: the application then pulls none of it, nor the libraries it needs
# (see the application's link below). So does what the picture helper needs
# besides: a batch would bring it the rest of the batch's libraries (widgets,
# the session bus, X11) to load at every start.
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/platform/recognition/TextRecognizerEngine.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/quicklook/PdfRenderer.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/quicklook/DecodeHelper.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/quicklook/DecodeProtocol.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/quicklook/FileStamp.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/quicklook/FreedesktopThumbnailCache.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/quicklook/ImageDecoder.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/files/OutsideFile.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The X cursor library's header brings Xlib's macros (None, Bool,
# CursorShape): its one user is compiled alone.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform/themes/CursorFile.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(selvane_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(selvane_platform
  PUBLIC Qt6::Core Qt6::Gui Qt6::Concurrent Qt6::DBus QCoro6::Core QCoro6::DBus
  PRIVATE Qt6::Widgets PkgConfig::POPPLER PkgConfig::TESSERACT PkgConfig::XCB PkgConfig::XCURSOR)
selvane_pch(selvane_platform ${SELVANE_PCH_CORE})
# libcrypto is loaded by name when the first digest is made (Sha256), not
# linked: the program then starts without it. Its headers give the functions'
# types; the name is the library's own (its ABI version).
execute_process(COMMAND "${CMAKE_READELF}" -d "${OPENSSL_CRYPTO_LIBRARY}" OUTPUT_VARIABLE _selvane_crypto_dynamic)
string(REGEX MATCH "Library soname: \\[([^]]+)\\]" _selvane_crypto_match "${_selvane_crypto_dynamic}")
set(SELVANE_CRYPTO_SONAME "${CMAKE_MATCH_1}")
if(NOT SELVANE_CRYPTO_SONAME)
  message(FATAL_ERROR "No soname in ${OPENSSL_CRYPTO_LIBRARY} (readelf: ${CMAKE_READELF})")
endif()
set_property(SOURCE "${PROJECT_SOURCE_DIR}/src/platform/digest/Sha256.cpp" APPEND PROPERTY
  COMPILE_DEFINITIONS "SELVANE_CRYPTO_SONAME=\"${SELVANE_CRYPTO_SONAME}\"")
target_include_directories(selvane_platform PRIVATE ${OPENSSL_INCLUDE_DIR})
target_link_libraries(selvane_platform PRIVATE ${CMAKE_DL_LIBS})

# The model, library, search and services; no widgets.
selvane_sources(CORE_SOURCES src/core)
add_library(selvane_core ${SELVANE_LAYER_TYPE} ${CORE_SOURCES})
target_link_libraries(selvane_core PUBLIC selvane_platform)
selvane_pch(selvane_core ${SELVANE_PCH_CORE})
target_compile_definitions(selvane_core PRIVATE
  SELVANE_VERSION="${PROJECT_VERSION}" SELVANE_BUILD_NUMBER="${SELVANE_BUILD_NUMBER}")

# The UI kit: theme, symbols and shared widgets.
selvane_sources(UI_SOURCES src/ui)
add_library(selvane_ui ${SELVANE_LAYER_TYPE} ${UI_SOURCES})
target_link_libraries(selvane_ui PUBLIC selvane_core Qt6::Widgets Qt6::Svg)
selvane_pch(selvane_ui ${SELVANE_PCH_WIDGETS})

# The features, each in its folder. Besides the layers below, only what a
# feature calls itself: the player's media libraries, the text index's
# database (PDF rendering, text recognition, the duplicate finder's digests
# and the X11 key grabs are the platform's).
selvane_sources(FEATURE_SOURCES src/features)
add_library(selvane_features ${SELVANE_LAYER_TYPE} ${FEATURE_SOURCES})
# Each feature's class is declared in its folder's `<Name>Feature.h`; the
# feature list sees them all through one header made here
# (features/AllFeatures.h), so that a new feature is its folder and its line
# in the list. The header is written again only when a feature comes or goes.
file(GLOB _selvane_feature_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/features/*/*Feature.h")
list(SORT _selvane_feature_headers)
set(_selvane_all_features "// Made by the build: the header of every feature under src/features.\n#pragma once\n")
foreach(_header IN LISTS _selvane_feature_headers)
  file(RELATIVE_PATH _header "${PROJECT_SOURCE_DIR}/src" "${_header}")
  string(APPEND _selvane_all_features "#include \"${_header}\"\n")
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/features/AllFeatures.h" CONTENT "${_selvane_all_features}")
target_include_directories(selvane_features PRIVATE "${CMAKE_BINARY_DIR}/generated")
# A feature is one folder, and one unit of the build.
selvane_batch_by_folder(selvane_features src/features)
target_link_libraries(selvane_features PUBLIC selvane_ui Qt6::Multimedia Qt6::MultimediaWidgets
  SQLite::SQLite3)
selvane_pch(selvane_features ${SELVANE_PCH_WIDGETS})
# Where the tray icon is found when the program runs from the build tree.
target_compile_definitions(selvane_features PRIVATE SELVANE_SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")

# The application shell is a library too, so that tests reach it; the
# executable adds only the entry point.
selvane_sources(APP_SOURCES src/app)
list(FILTER APP_SOURCES EXCLUDE REGEX "/src/app/main\\.cpp$")
add_library(selvane_app ${SELVANE_LAYER_TYPE} ${APP_SOURCES})
target_link_libraries(selvane_app PUBLIC selvane_features)
selvane_pch(selvane_app ${SELVANE_PCH_WIDGETS})
add_executable(selvane ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(selvane PRIVATE selvane_app)
# The application's icon, for the window and About when it is not installed
# (the installed hicolor one comes first).
set(_icons "${PROJECT_SOURCE_DIR}/data/icons/hicolor")
qt_add_resources(selvane "appicon" PREFIX "/icons" BASE "${_icons}" FILES
  "${_icons}/16x16/apps/com.mirovant.Selvane.png" "${_icons}/32x32/apps/com.mirovant.Selvane.png"
  "${_icons}/48x48/apps/com.mirovant.Selvane.png" "${_icons}/64x64/apps/com.mirovant.Selvane.png"
  "${_icons}/128x128/apps/com.mirovant.Selvane.png" "${_icons}/256x256/apps/com.mirovant.Selvane.png")
# Libraries the program does not call are not loaded at its start.
target_link_options(selvane PRIVATE LINKER:--as-needed)

# The decoding helper: untrusted files (thumbnails, previews) are decoded in
# this process under memory and time limits, never in the application. The
# application looks for it in the helpers' folder relative to its own
# executable once installed (SelvaneInstall.cmake), else next to it.
add_executable(selvane-decode ${PROJECT_SOURCE_DIR}/src/platform/quicklook/helper/main.cpp)
target_link_libraries(selvane-decode PRIVATE selvane_platform)
# It starts once per file: only the libraries it uses are loaded. PDF pages
# and text recognition (Poppler, Tesseract) are the documents helper's, which
# it becomes for the files that need them.
target_link_options(selvane-decode PRIVATE LINKER:--as-needed)
add_executable(selvane-decode-documents ${PROJECT_SOURCE_DIR}/src/platform/quicklook/helper/documents.cpp)
target_link_libraries(selvane-decode-documents PRIVATE selvane_platform)
target_link_options(selvane-decode-documents PRIVATE LINKER:--as-needed)
add_dependencies(selvane-decode selvane-decode-documents)
add_dependencies(selvane selvane-decode)
# The process supervisor: the programs Selvane starts but did not write
# (thumbnailers, system tools) run under it, which ends everything they start
# with them and with Selvane (ProcessSupervisor). The C library alone: it
# starts in a millisecond.
add_executable(selvane-supervisor ${PROJECT_SOURCE_DIR}/src/platform/process/supervisor/main.cpp)
target_include_directories(selvane-supervisor PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_target_properties(selvane-supervisor PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
add_dependencies(selvane selvane-supervisor)
