# What `cmake --install` puts in place, and so what the Debian package holds.
include(GNUInstallDirs)

# Programs, one install() line each. One a user starts goes to bin; a helper
# that only Selvane starts (a thumbnail decoder, say) goes to SELVANE_HELPER_DIR:
#   install(TARGETS selvane-thumbnailer RUNTIME DESTINATION ${SELVANE_HELPER_DIR})
# Installed, a helper is at <folder of selvane>/${SELVANE_HELPER_DIR_FROM_BINDIR};
# in the build tree it is beside selvane. The package's library dependencies
# are computed from every installed program (dpkg-shlibdeps), helpers included.
set(SELVANE_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/selvane")
file(RELATIVE_PATH SELVANE_HELPER_DIR_FROM_BINDIR
  "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_PREFIX}/${SELVANE_HELPER_DIR}")
install(TARGETS selvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed programs are hardened as Debian links its own: the relocation
# tables read-only once the libraries are bound, all of them at start.
foreach(_program selvane selvane-decode selvane-decode-documents selvane-supervisor)
  target_link_options(${_program} PRIVATE LINKER:-z,relro LINKER:-z,now)
endforeach()
install(TARGETS selvane-decode selvane-decode-documents selvane-supervisor RUNTIME DESTINATION ${SELVANE_HELPER_DIR})
# The program finds its helpers from its own folder (HelperPath).
set_property(SOURCE "${PROJECT_SOURCE_DIR}/src/platform/process/HelperPath.cpp" APPEND PROPERTY
  COMPILE_DEFINITIONS "SELVANE_HELPER_DIR_FROM_BINDIR=\"${SELVANE_HELPER_DIR_FROM_BINDIR}\"")

# The desktop entry, the AppStream metadata and the icon (the SVG and the PNGs
# rendered from it by scripts/render-icons, already in the hicolor layout).
set(SELVANE_DATA "${PROJECT_SOURCE_DIR}/data")
install(FILES "${SELVANE_DATA}/com.mirovant.Selvane.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${SELVANE_DATA}/com.mirovant.Selvane.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY "${SELVANE_DATA}/icons/hicolor" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The desktop entry and the metadata pass their validators, hints and infos
# included (desktop-file-utils and appstream, installed by scripts/setup).
add_test(NAME validate_desktop_entry COMMAND desktop-file-validate "${SELVANE_DATA}/com.mirovant.Selvane.desktop")
add_test(NAME validate_metainfo COMMAND appstreamcli validate --no-net --strict "${SELVANE_DATA}/com.mirovant.Selvane.metainfo.xml")
set_tests_properties(validate_desktop_entry PROPERTIES FAIL_REGULAR_EXPRESSION "(error|warning|hint):")

# The desktop's launchers ask the running instance for files: GNOME Shell's
# search provider and KRunner's D-Bus runner, each registered by a small file.
install(FILES "${SELVANE_DATA}/com.mirovant.Selvane.search-provider.ini"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/search-providers)
install(FILES "${SELVANE_DATA}/com.mirovant.Selvane.krunner.desktop"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/krunner/dbusplugins RENAME com.mirovant.Selvane.desktop)

# The documents every Debian package carries: the licence in machine-readable
# form, and the changelog compressed the way Debian wants it (gzip -9n: no name
# or time stamp inside, so each build gives the same bytes). The changelog's
# latest entry is the version being built.
set(SELVANE_PACKAGING "${PROJECT_SOURCE_DIR}/packaging")
file(STRINGS "${SELVANE_PACKAGING}/changelog" _selvane_changelog_top LIMIT_COUNT 1)
if(NOT _selvane_changelog_top MATCHES "^selvane \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: its first entry (${_selvane_changelog_top}) is not version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SELVANE_PACKAGING}/changelog")
execute_process(COMMAND gzip -9nc "${SELVANE_PACKAGING}/changelog"
  OUTPUT_FILE "${PROJECT_BINARY_DIR}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${SELVANE_PACKAGING}/copyright" "${PROJECT_BINARY_DIR}/changelog.gz"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/selvane)
