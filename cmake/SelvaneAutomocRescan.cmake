# Automoc looks at a target's sources again only when one it already knows
# changes (CMake 3.25 with Ninja): a header added since the last configure
# would get no moc, and its class no meta-object. The source folders are
# globbed with CONFIGURE_DEPENDS, so adding a file configures again at the
# next build; when that configure finds other files than the last one did,
# every target's automoc runs again at the build that follows (it then reads
# its target's whole source list, and runs moc only where the output is out
# of date).
file(GLOB_RECURSE _selvane_sources LIST_DIRECTORIES false
  "${PROJECT_SOURCE_DIR}/src/*.h" "${PROJECT_SOURCE_DIR}/src/*.cpp"
  "${PROJECT_SOURCE_DIR}/tests/*.h" "${PROJECT_SOURCE_DIR}/tests/*.cpp"
  "${PROJECT_SOURCE_DIR}/bench/*.h" "${PROJECT_SOURCE_DIR}/bench/*.cpp")
list(SORT _selvane_sources)
string(SHA256 _selvane_sources_hash "${_selvane_sources}")
set(_selvane_sources_stamp "${CMAKE_BINARY_DIR}/CMakeFiles/selvane-sources.sha256")
set(_selvane_last_hash "")
if(EXISTS "${_selvane_sources_stamp}")
  file(READ "${_selvane_sources_stamp}" _selvane_last_hash)
endif()
if(NOT _selvane_last_hash STREQUAL _selvane_sources_hash)
  file(GLOB_RECURSE _selvane_automoc_stamps LIST_DIRECTORIES false "${CMAKE_BINARY_DIR}/*_autogen/timestamp")
  if(_selvane_automoc_stamps)
    file(REMOVE ${_selvane_automoc_stamps})
  endif()
  file(WRITE "${_selvane_sources_stamp}" "${_selvane_sources_hash}")
endif()
