# What the command line brings beside the program: the manual page, made from
# `selvane --help` (the one text that describes the command line), and the
# session bus's service file, which starts Selvane in the background when a
# launcher (GNOME Shell's search provider, KRunner) or `selvane quick-search`
# asks for its bus name while none runs.

# The manual page, made after each build of the program. Its folder is the
# build tree's top, beside the program (tests find it there).
set(SELVANE_MANPAGE "${CMAKE_BINARY_DIR}/selvane.1")
add_custom_command(OUTPUT "${SELVANE_MANPAGE}" "${SELVANE_MANPAGE}.gz"
  COMMAND ${CMAKE_COMMAND} -DSELVANE=$<TARGET_FILE:selvane> -DOUTPUT=${SELVANE_MANPAGE}
    -DVERSION=${PROJECT_VERSION} -P "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
  DEPENDS selvane "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
  COMMENT "Making the manual page from selvane --help"
  VERBATIM)
add_custom_target(selvane_manpage ALL DEPENDS "${SELVANE_MANPAGE}")
install(FILES "${SELVANE_MANPAGE}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The service file: installed, it names the installed program, under the
# prefix of the install (`cmake --install --prefix`, the package's /usr), so
# it is made when installing; in the build tree (dbus-1/services, for tests on
# a private bus) it names the built one.
set(SELVANE_SERVICE_IN "${PROJECT_SOURCE_DIR}/data/com.mirovant.selvane.service.in")
set(SELVANE_SERVICE_INSTALLED "${CMAKE_BINARY_DIR}/install/com.mirovant.selvane.service")
install(CODE "
  set(SELVANE_SERVICE_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/selvane\")
  configure_file(\"${SELVANE_SERVICE_IN}\" \"${SELVANE_SERVICE_INSTALLED}\" @ONLY)")
install(FILES "${SELVANE_SERVICE_INSTALLED}" DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
set(SELVANE_SERVICE_EXEC "$<TARGET_FILE:selvane>")
configure_file("${SELVANE_SERVICE_IN}" "${CMAKE_BINARY_DIR}/com.mirovant.selvane.service.gen" @ONLY)
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/dbus-1/services/com.mirovant.selvane.service"
  INPUT "${CMAKE_BINARY_DIR}/com.mirovant.selvane.service.gen")
