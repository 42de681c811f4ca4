#!/usr/bin/env bash
# Builds the libraries of the Windows program from Debian 12's own source packages: static, for
# x86-64 Windows with mingw-w64 (POSIX threads), only the parts the program links. Each lands in
# a cache folder of its own, named after its source version and a hash of its build recipe:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tanrel-windows/<source>-<version>-<recipe hash>
# so that a later run finds it and builds nothing. Prints those folders, one a line.
#
# Sources come through `apt-get source` with a deb-src list of its own (the addresses and suites
# of the system's Debian deb entries) and index folders of its own under the cache: the system's
# apt configuration and lists stay as they are. zlib is Debian's libz-mingw-w64-dev and
# GoogleTest the source that libgtest-dev puts in /usr/src/googletest, both installed by
# scripts/setup.sh. Once a library's build is in use, the script removes the older builds of it
# that it made (they carry a marker file), and its scratch folder; nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
triple=x86_64-w64-mingw32
jobs=2
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tanrel-windows
mkdir -p "$cache"
# One run at a time: they share the apt index folder and the cache.
exec 9>"$cache/lock"
flock 9
scratch=$(mktemp -d "$cache/tmp.XXXXXXXX")
trap 'rm -rf "$scratch"' EXIT

say() { echo "windows_deps: $*" >&2; }

# Runs a build step with its output in a log, shown only when the step fails.
quiet() {
  local log=$scratch/step.log
  if ! "$@" >"$log" 2>&1; then
    tail -60 "$log" >&2
    say "failed: $*"
    return 1
  fi
}

# --- Sources ---------------------------------------------------------------------------------

apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
apt_opts=(-q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")

write_source_list() {
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg option=""
  [ -r "$keyring" ] && option="[signed-by=$keyring] "
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Target-Of: deb' 'Origin: Debian' \
    'Identifier: Packages' | sort -u | while read -r uri suite; do
    echo "deb-src ${option}$uri $suite main"
  done >"$apt_dir/sources.list.new"
  if ! [ -s "$apt_dir/sources.list.new" ]; then
    say "no Debian deb entry in apt's lists: run apt-get update first"
    return 1
  fi
  mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
}

# The versions of a source package that the index lists, newest first.
source_versions() {
  local versions=() v i j t
  mapfile -t versions < <(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  for ((i = 1; i < ${#versions[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      dpkg --compare-versions "${versions[j]}" gt "${versions[j - 1]}" || break
      t=${versions[j]} versions[j]=${versions[j - 1]} versions[j - 1]=$t
    done
  done
  printf '%s\n' "${versions[@]}"
}

# --- Recipes ---------------------------------------------------------------------------------
# Each build_<name> runs in the unpacked source with $stage (install root) and $prefix (final
# folder), and installs into $stage$prefix. The text of the function is part of the cache key.

cc=$triple-gcc-posix
cxx=$triple-g++-posix
# Build paths are mapped away so that the libraries do not depend on the scratch folder's name.
map_flags() { echo "-O2 -ffile-prefix-map=$1=/src/$2"; }

cmake_build() {  # <source dir> <name> [cmake options...]
  local src=$1 name=$2
  shift 2
  local flags
  flags=$(map_flags "$src" "$name")
  quiet cmake -S "$src" -B "$scratch/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  quiet cmake --build "$scratch/build-$name" -j "$jobs"
  DESTDIR=$stage quiet cmake --install "$scratch/build-$name"
}

build_openssl() {
  # libcrypto alone: libcurl talks TLS through Windows' Schannel. Providers are built in
  # (no-module), nothing is loaded at run time (no-engine).
  quiet ./Configure mingw64 no-shared no-module no-engine no-tests no-legacy \
    --prefix="$prefix" --libdir=lib $(map_flags "$PWD" openssl) \
    CC="$cc" AR=$triple-ar RANLIB=$triple-ranlib RC=$triple-windres
  quiet make -j "$jobs" build_generated
  quiet make -j "$jobs" libcrypto.a
  mkdir -p "$stage$prefix/include/openssl" "$stage$prefix/lib"
  cp include/openssl/*.h "$stage$prefix/include/openssl/"
  cp libcrypto.a "$stage$prefix/lib/"
}

build_curl() {
  # HTTP and HTTPS only, TLS and the certificate store of Windows (Schannel), proxy
  # authentication through Windows (SSPI); no CA bundle of its own.
  cmake_build "$PWD" curl -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON -DHTTP_ONLY=ON \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

build_re2() {
  # Debian's source leaves out the generated tables; they are made again as Debian's build does,
  # from the Unicode data of the unicode-data package.
  perl re2/make_perl_groups.pl >re2/perl_groups.cc
  /usr/bin/python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc
  /usr/bin/python3 re2/make_unicode_groups.py >re2/unicode_groups.cc
  cmake_build "$PWD" re2 -DRE2_BUILD_TESTING=OFF
}

build_utf8proc() {
  cmake_build "$PWD" utf8proc -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
  # Its pkg-config file asks for the DLL export macros; the static library wants none.
  sed -i 's/-DUTF8PROC_EXPORTS/-DUTF8PROC_STATIC/' "$stage$prefix/lib/pkgconfig/libutf8proc.pc"
}

build_cpp_httplib() {
  # Header only: the program serves plain HTTP on the loopback address.
  cmake_build "$PWD" cpp-httplib -DHTTPLIB_COMPILE=OFF -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF
}

build_nlohmann_json3() {
  cmake_build "$PWD" nlohmann-json3 -DJSON_BuildTests=OFF -DJSON_Install=ON
}

build_googletest() {
  cmake_build "$PWD" googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# The compiler and the toolchain file belong to every recipe.
toolchain_id=$({ $cc --version | head -1; dpkg-query -W -f='${Version}\n' mingw-w64-x86-64-dev; cat cmake/mingw-w64.cmake; declare -f map_flags cmake_build; } | sha256sum | cut -c1-12)

recipe_key() {  # <name>
  { echo "$toolchain_id"; declare -f "build_${1//-/_}"; } | sha256sum | cut -c1-12
}

# Builds one library from the unpacked source in the current folder into $1; the folder
# appears whole or not at all. Runs in a subshell of its caller.
build_into() {  # <final folder> <name>
  prefix=$1
  stage=$scratch/stage
  rm -rf "$stage"
  say "building $2"
  local t0=$SECONDS
  # Reproducible: the libraries' own time stamps come from the Debian changelog.
  if [ -f debian/changelog ]; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
    export SOURCE_DATE_EPOCH
  fi
  "build_${2//-/_}"
  echo "$2" >"$stage$prefix/$marker"
  mv "$stage$prefix" "$prefix"
  say "built $2 in $((SECONDS - t0)) s"
}

# --- Main ------------------------------------------------------------------------------------

# Marks the folders this script made, so that it removes only its own older builds.
marker=.tanrel-windows-deps

# Removes the other builds of library $1 that this script made, once $2 is the one in use.
prune() {
  local old
  for old in "$cache/$1"-*/"$marker"; do
    old=${old%/"$marker"}
    [ -f "$old/$marker" ] && [ "$old" != "$2" ] && [ "$(cat "$old/$marker")" = "$1" ] && rm -rf "$old"
  done
  return 0
}

apt_ready=""
fetch_index() {
  [ -z "$apt_ready" ] || return 0
  write_source_list
  quiet apt-get "${apt_opts[@]}" update
  apt_ready=1
}

# The newest version of source package $1 that is cached or can be downloaded.
from_apt() {  # <source package>
  local name=$1 key version dir
  key=$(recipe_key "$name")
  fetch_index
  local found=""
  while read -r version; do
    [ -n "$version" ] || continue
    dir=$cache/$name-${version//[:~]/_}-$key
    if [ -d "$dir" ]; then
      found=$dir
      break
    fi
    local work=$scratch/src-$name
    rm -rf "$work"
    mkdir -p "$work"
    # The index can list a version the mirror no longer holds: then try the next one.
    if (cd "$work" && apt-get "${apt_opts[@]}" source --only-source "$name=$version" >"$work.log" 2>&1); then
      local unpacked
      unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
      (cd "$unpacked" && build_into "$dir" "$name")
      rm -rf "$work"
      found=$dir
      break
    fi
    say "$name $version: not downloadable, trying an older version"
  done < <(source_versions "$name")
  if [ -z "$found" ]; then
    say "no source of $name could be downloaded"
    return 1
  fi
  prune "$name" "$found"
  echo "$found"
}

from_disk() {  # <name> <binary package> <source folder>
  local version dir
  version=$(dpkg-query -W -f='${Version}' "$2")
  dir=$cache/$1-${version//[:~]/_}-$(recipe_key "$1")
  if ! [ -d "$dir" ]; then
    (cd "$3" && build_into "$dir" "$1")
  fi
  prune "$1" "$dir"
  echo "$dir"
}

from_apt openssl
from_apt curl
from_apt re2
from_apt utf8proc
from_apt cpp-httplib
from_apt nlohmann-json3
from_disk googletest googletest /usr/src/googletest
