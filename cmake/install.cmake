# `cmake --install`: the program, and on Linux and macOS its man page and shell completions.
# `cpack` (in a build configured with CMAKE_INSTALL_PREFIX=/usr) makes the Debian package.
include(GNUInstallDirs)

install(TARGETS tanrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TANREL_ONLINE_MODULE)
  install(TARGETS tanrel_online LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tanrel)
endif()

if(NOT WIN32)
  # The man page is installed compressed where gzip is at hand, as Debian wants it.
  find_program(GZIP gzip)
  if(GZIP)
    set(man_page ${CMAKE_CURRENT_BINARY_DIR}/tanrel.1.gz)
    add_custom_command(OUTPUT ${man_page}
      COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/dist/tanrel.1 > ${man_page}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dist/tanrel.1
      COMMENT "Compressing the man page")
    add_custom_target(man_page ALL DEPENDS ${man_page})
    # Building the program builds everything `cmake --install` copies, so installing after a
    # build of the tanrel target alone (as the demo does) works.
    add_dependencies(tanrel man_page)
  else()
    set(man_page ${CMAKE_CURRENT_SOURCE_DIR}/dist/tanrel.1)
  endif()
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # zsh looks in site-functions under its own prefix; Debian's zsh in vendor-completions.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  else()
    set(zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  endif()
  set(TANREL_ZSH_COMPLETION_DIR ${zsh_default} CACHE STRING "Where the zsh completion is installed")
  install(FILES dist/completions/tanrel.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME tanrel)
  install(FILES dist/completions/_tanrel DESTINATION ${TANREL_ZSH_COMPLETION_DIR})
  install(FILES dist/completions/tanrel.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  install(FILES dist/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # A one-entry Debian changelog naming the build stamp, which is the package's version.
  if(GZIP)
    install(CODE "set(stamp_file \"${CMAKE_CURRENT_BINARY_DIR}/version.txt\")
      set(doc_dir \"${CMAKE_INSTALL_DOCDIR}\")
      set(gzip \"${GZIP}\")")
    install(CODE [[
      file(STRINGS "${stamp_file}" stamp LIMIT_COUNT 1)
      string(TIMESTAMP when "%a, %d %b %Y %H:%M:%S +0000" UTC)
      set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${doc_dir}")
      if(IS_ABSOLUTE "${doc_dir}")
        set(dir "$ENV{DESTDIR}${doc_dir}")
      endif()
      file(MAKE_DIRECTORY "${dir}")
      file(WRITE "${dir}/changelog.Debian"
           "tanrel (${stamp}) unstable; urgency=medium\n\n  * Build ${stamp}.\n\n"
           " -- tanrel developers <dev@tanrel.io>  ${when}\n")
      execute_process(COMMAND "${gzip}" -9nf "${dir}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)
      message(STATUS "Installing: ${dir}/changelog.Debian.gz")
    ]])
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tanrel)
set(CPACK_PACKAGE_VENDOR "tanrel developers")
set(CPACK_PACKAGE_CONTACT "tanrel developers <dev@tanrel.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "short-lived AWS access through the Tanrel service")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "tanrel signs you in to your Tanrel org through its portal and writes one\n"
  "AWS CLI profile per permission set assigned to you, each with a web-identity\n"
  "token, so that the AWS CLI and SDKs assume the roles by themselves.\n"
  "Profiles it did not write are never changed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the packages of the shared libraries that the program and its online
# module link (dpkg-shlibdeps reads both): libcurl4, libssl3, libcpp-httplib0.11 come from the module.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's version is the build stamp, known only once the program is built.
configure_file(cmake/cpack_version.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/cpack_version.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_version.cmake)
include(CPack)
