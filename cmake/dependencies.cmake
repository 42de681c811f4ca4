# RE2, utf8proc and cpp-httplib, each as an imported target tanrel::<name>. Debian ships them with
# pkg-config files (and cpp-httplib compiled, which is what we link); a Windows package manager
# such as vcpkg ships CMake packages instead. pkg-config is asked first, then the CMake package.

find_package(PkgConfig QUIET)

# tanrel_dependency(<name> PKG <pkg-config module> PACKAGE <CMake package names...> TARGETS <targets...>)
function(tanrel_dependency name)
  cmake_parse_arguments(dep "" "PKG" "PACKAGE;TARGETS" ${ARGN})
  string(TOUPPER "TANREL_${name}" prefix)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${dep_PKG})
  endif()
  if(TARGET PkgConfig::${prefix})
    add_library(tanrel::${name} ALIAS PkgConfig::${prefix})
    return()
  endif()
  foreach(package IN LISTS dep_PACKAGE)
    find_package(${package} CONFIG QUIET GLOBAL)
  endforeach()
  foreach(target IN LISTS dep_TARGETS)
    if(TARGET ${target})
      add_library(tanrel::${name} ALIAS ${target})
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${name} not found: neither pkg-config module '${dep_PKG}' nor CMake package "
                      "'${dep_PACKAGE}' (on Debian 12, scripts/setup.sh installs it)")
endfunction()

tanrel_dependency(re2 PKG re2 PACKAGE re2 TARGETS re2::re2)
tanrel_dependency(utf8proc PKG libutf8proc PACKAGE utf8proc unofficial-utf8proc TARGETS utf8proc::utf8proc utf8proc)
tanrel_dependency(httplib PKG cpp-httplib PACKAGE httplib TARGETS httplib::httplib)
