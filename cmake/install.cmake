# Installation: the facade's header and the static libraries it stands on
# (one export set, lumreport::), lumreportConfig.cmake with its version file,
# lumreport.pc, the programs, the man page, the bash completion and the
# design schema; cpack makes a .deb of the same.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# lum_link_closure(<out> <target>): the tree's libraries `target` links,
# itself first, each before the libraries it needs (the order a static link
# wants).
function(lum_link_closure out target)
  set(_order "")
  set(_seen "")
  function(_lum_visit t)
    if(t IN_LIST _seen)
      return()
    endif()
    list(APPEND _seen ${t})
    set(_seen ${_seen} PARENT_SCOPE)
    get_target_property(_deps ${t} LINK_LIBRARIES)
    get_target_property(_ideps ${t} INTERFACE_LINK_LIBRARIES)
    foreach(d IN LISTS _deps _ideps)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      if(TARGET ${d} AND d MATCHES "^lum_")
        _lum_visit(${d})
        set(_seen ${_seen} PARENT_SCOPE)
        set(_order ${_order} PARENT_SCOPE)
      endif()
    endforeach()
    list(PREPEND _order ${t})
    set(_order ${_order} PARENT_SCOPE)
  endfunction()
  _lum_visit(${target})
  set(${out} ${_order} PARENT_SCOPE)
endfunction()

lum_link_closure(LUM_INSTALLED_LIBS lum_api)

install(FILES include/lumreport/lumreport.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumreport
        COMPONENT dev)
install(TARGETS ${LUM_INSTALLED_LIBS} EXPORT lumreportTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
set(LUM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lumreport)
install(EXPORT lumreportTargets NAMESPACE lumreport:: DESTINATION ${LUM_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/lumreportConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/lumreportConfig.cmake INSTALL_DESTINATION ${LUM_CMAKE_DIR})
# 0.x releases change the API between minor versions.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/lumreportConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lumreportConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/lumreportConfigVersion.cmake
        DESTINATION ${LUM_CMAKE_DIR} COMPONENT dev)

# pkg-config: every library in link order, then what they need.
set(LUM_PC_LIBS "")
foreach(t IN LISTS LUM_INSTALLED_LIBS)
  get_target_property(_name ${t} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${t})
  endif()
  string(APPEND LUM_PC_LIBS " -l${_name}")
endforeach()
# Relative to the .pc file, so that `cmake --install --prefix` anywhere works.
file(RELATIVE_PATH LUM_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" LUM_PC_PREFIX "${LUM_PC_PREFIX}")
configure_file(cmake/lumreport.pc.in ${CMAKE_CURRENT_BINARY_DIR}/lumreport.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lumreport.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Programs and their documents.
install(TARGETS lumreport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bin)
if(TARGET lumreport-window)
  install(TARGETS lumreport-window RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bin)
endif()
find_program(GZIP_PROGRAM gzip REQUIRED)
set(_man_gz ${CMAKE_CURRENT_BINARY_DIR}/lumreport.1.gz)
add_custom_command(OUTPUT ${_man_gz}
  COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/docs/lumreport.1 > ${_man_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/lumreport.1 VERBATIM)
add_custom_target(lum_man ALL DEPENDS ${_man_gz})
install(FILES ${_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT bin)
if(TARGET lumreport-window)
  set(_wman_gz ${CMAKE_CURRENT_BINARY_DIR}/lumreport-window.1.gz)
  add_custom_command(OUTPUT ${_wman_gz}
    COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/docs/lumreport-window.1 > ${_wman_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/lumreport-window.1 VERBATIM)
  add_custom_target(lum_window_man ALL DEPENDS ${_wman_gz})
  install(FILES ${_wman_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT bin)
endif()
install(FILES share/bash-completion/completions/lumreport
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT bin)
install(FILES share/lumreport/lumreport-design.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lumreport COMPONENT bin)
install(FILES docs/design-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT bin)

# cpack -G DEB (dependencies from dpkg-shlibdeps). The package's own
# documents (copyright, changelog) are made at configure time.
set(_deb_doc ${CMAKE_CURRENT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${_deb_doc})
configure_file(cmake/debian-copyright.in ${_deb_doc}/copyright @ONLY)
set(LUM_PACKAGE_CONTACT "lumreport developers <lumreport@example.org>"
    CACHE STRING "Maintainer of the .deb (name <address>)")
set(LUM_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the .deb")
string(TIMESTAMP _deb_date "%a, %d %b %Y 00:00:00 +0000" UTC)
string(TIMESTAMP LUM_YEAR "%Y" UTC)
file(WRITE ${_deb_doc}/changelog.Debian
  "lumreport (${PROJECT_VERSION}-${LUM_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- ${LUM_PACKAGE_CONTACT}  ${_deb_date}\n")
add_custom_command(OUTPUT ${_deb_doc}/changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9n -f -k ${_deb_doc}/changelog.Debian
  DEPENDS ${_deb_doc}/changelog.Debian VERBATIM)
add_custom_target(lum_deb_doc ALL DEPENDS ${_deb_doc}/changelog.Debian.gz)
install(FILES ${_deb_doc}/copyright ${_deb_doc}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/lumreport COMPONENT bin)

set(CPACK_PACKAGE_NAME lumreport)
set(CPACK_PACKAGE_VENDOR "lumreport developers")
set(CPACK_PACKAGE_CONTACT "${LUM_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUM_PACKAGE_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "banded report generator: JSON designs over data to PDF")
set(CPACK_PACKAGE_DESCRIPTION
  "lumreport lays out banded report designs (JSON) over DBF tables, CSV files\n"
  "and SQL queries and writes PDF files with embedded TrueType fonts. The\n"
  "package holds the command-line program, the static library with its C++\n"
  "header, the CMake package and pkg-config file, and the design schema.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)

# The installed tree as an outsider uses it: one configure and build of the
# example with find_package and one with pkg-config (needs every program
# built, as a full build does). Not in instrumented builds: their libraries
# need the instrumentation's runtime, which the package does not name.
if(LUM_BUILD_TESTS)
  set(_plain_build TRUE)
  if(LUM_SANITIZE OR LUM_FUZZ OR CMAKE_CXX_FLAGS MATCHES "coverage")
    set(_plain_build FALSE)
  endif()
endif()
if(LUM_BUILD_TESTS AND _plain_build)
  add_test(NAME install_embed
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/test-install.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(install_embed PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
  # The .deb: cpack with dpkg-shlibdeps, then lintian (errors fail).
  add_test(NAME package_deb
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/test-package.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endif()
if(LUM_BUILD_TESTS)
  # The design schema against python3-jsonschema and design check --strict.
  add_test(NAME design_schema
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/test-design-schema.py $<TARGET_FILE:lumreport>
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(design_schema PROPERTIES TIMEOUT 300)
  # Progress on standard error: a terminal only, NO_COLOR and TERM=dumb.
  add_test(NAME render_progress
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/test-progress.py $<TARGET_FILE:lumreport>
            ${PROJECT_SOURCE_DIR})
endif()
