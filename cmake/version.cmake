# The release version, written once: the first "## a.b.c.d" heading of CHANGELOG.md. Sets
# CONTROLS_VERSION (a.b.c.d) and CONTROLS_VERSION_COMMAS (a,b,c,d), and writes controls_version.h
# (for the resource scripts' version blocks) into the build tree's top folder.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${CMAKE_SOURCE_DIR}/CHANGELOG.md controls_releases
     REGEX "^## [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
if(NOT controls_releases)
  message(FATAL_ERROR "CHANGELOG.md: no release heading (## a.b.c.d)")
endif()
list(GET controls_releases 0 CONTROLS_VERSION)
string(REPLACE "## " "" CONTROLS_VERSION "${CONTROLS_VERSION}")
string(REPLACE "." "," CONTROLS_VERSION_COMMAS "${CONTROLS_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/controls_version.h.in ${CMAKE_BINARY_DIR}/controls_version.h @ONLY)
