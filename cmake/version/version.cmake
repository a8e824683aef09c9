# The version that project() sets, carried to everything that shows it: pk_version.h for the
# driver, its resources and the tests that compare with it (target pk_version), and
# version.txt in the build tree's top folder for package.sh and the package tests, which are
# shell scripts. The Debian package and the manual pages take PROJECT_VERSION directly.
# Parts a shorter version lacks count as 0, as in a resource's FILEVERSION.
foreach(part MAJOR MINOR PATCH TWEAK)
  set(PK_VERSION_${part} "${PROJECT_VERSION_${part}}")
  if(PK_VERSION_${part} STREQUAL "")
    set(PK_VERSION_${part} 0)
  endif()
endforeach()
set(PK_VERSION_DIR ${PROJECT_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pk_version.h.in ${PK_VERSION_DIR}/pk_version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.txt.in ${PROJECT_BINARY_DIR}/version.txt @ONLY)
add_library(pk_version INTERFACE)
target_include_directories(pk_version INTERFACE ${PK_VERSION_DIR})
