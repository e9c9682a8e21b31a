#!/usr/bin/env bash
# Builds the Windows (x86_64, mingw-w64) libraries the programs link, from
# Debian's own source packages of the versions the Linux build uses, into a
# cache folder outside the clone keyed by those versions and by this script.
# A second run with the same versions reuses the folder. The last line on
# standard output is the folder (the prefix the toolchain file reads).
#
# Connector/C (LGPL) is built as a DLL shipped beside the programs, so that it
# can be replaced; everything else is linked in statically.
set -euo pipefail
# Braced: bash reads the whole script before it runs, so editing it mid-run is safe.
{
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${TARVIK_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
sysroot=/usr/$triple

# Source packages, named by the Linux build's installed package of each.
sources_of=(libmariadb-dev libxlsxwriter-dev libzip-dev libexpat1-dev libre2-dev libcurl4-openssl-dev
            libssl-dev libcpp-httplib-dev nlohmann-json3-dev libhowardhinnant-date-dev libgtest-dev)
# Packages whose installed files are used as they are.
used_as_is=(libz-mingw-w64-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)

manifest=$(
  for p in "${sources_of[@]}"; do
    dpkg-query -W -f='${source:Package} ${source:Version}\n' "$p" 2>/dev/null || { echo "$p is not installed" >&2; exit 1; }
  done
  for p in "${used_as_is[@]}"; do
    dpkg-query -W -f='${Package} ${Version}\n' "$p" 2>/dev/null || { echo "$p is not installed" >&2; exit 1; }
  done
  # A change to how the libraries are built makes a new folder too.
  cat "$0" "$root/cmake/mingw-w64-x86_64.cmake" "$root/cmake/mingw-w64-static-first.cmake" | sha256sum | cut -c1-16
)
key=$(printf '%s\n' "$manifest" | sha256sum | cut -c1-16)
cache=${TARVIK_WINDOWS_DEPS:-/var/cache/tarvik/windows-deps}
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  echo "reusing the Windows dependencies in $prefix" >&2
  echo "$prefix"
  exit 0
fi

# A run that stopped half-way goes on from its last finished step.
echo "building the Windows dependencies into $prefix (logs in $prefix/logs)" >&2
mkdir -p "$prefix/logs" "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/bin"
printf '%s\n' "$manifest" >"$prefix/MANIFEST"
touch "$prefix/VERSIONS"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-windows-deps.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
started=$SECONDS

# Unpacks the source package SRC at VERSION into the scratch folder and prints
# its directory. When the registry no longer holds that version (security
# updates leave the pool), the newest version it does hold is taken and noted
# in VERSIONS.
fetch() {
  local src=$1 version=$2 dir=$scratch/src-$1 v
  mkdir -p "$dir"
  local candidates
  candidates=$(printf '%s\n' "$version"; apt-cache showsrc "$src" | awk '/^Version:/ { print $2 }' | sort -Vr)
  for v in $candidates; do
    if (cd "$dir" && apt-get source -qq --download-only "$src=$v" >/dev/null 2>&1); then
      # apt checked the files against the registry's signed index; dpkg-source's
      # own signature check has no keyring here and only talks.
      (cd "$dir" && dpkg-source -q -x ./*.dsc unpacked >"$dir/unpack.log" 2>&1) || { cat "$dir/unpack.log" >&2; return 1; }
      grep -qx "$src $v" "$prefix/VERSIONS" || echo "$src $v" >>"$prefix/VERSIONS"
      [ "$v" = "$version" ] || echo "  $src $version is gone from the registry; built $v" >&2
      echo "$dir/unpacked"
      return 0
    fi
    rm -f "$dir"/*
  done
  echo "cannot fetch the source package $src" >&2
  return 1
}

# Runs a step with its output in a log; on failure shows the log's end.
step() {
  local name=$1 t0=$SECONDS
  shift
  [ -f "$prefix/logs/$name.done" ] && return 0
  echo "  $name" >&2
  # In a subshell of its own, so that set -e holds inside it (it would not
  # under an if).
  local rc=0
  set +e
  (set -e; "$@") >"$prefix/logs/$name.log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -40 "$prefix/logs/$name.log" >&2
    echo "building $name failed (log: $prefix/logs/$name.log)" >&2
    exit 1
  fi
  touch "$prefix/logs/$name.done"
  echo "  $name: $((SECONDS - t0)) s" >&2
}

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# Configures, builds and installs the CMake project in DIR with the given options.
cmake_configure() {
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/build-windows" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTARVIK_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include" "$@"
}
cmake_install() {
  local dir=$1
  cmake --build "$dir/build-windows" -j"$jobs"
  cmake --install "$dir/build-windows"
}
cmake_build() {
  cmake_configure "$@"
  cmake_install "$1"
}

# Static libraries bring their system libraries: fold Libs.private and
# Requires.private into Libs and Requires, since CMake's pkg-config module asks
# for --libs only. EXTRA is added to Cflags (the defines that drop dllimport).
pc_static() {
  local pc=$prefix/lib/pkgconfig/$1.pc extra=${2:-}
  [ -f "$pc" ] || { echo "$pc is missing" >&2; return 1; }
  awk -v extra="$extra" '
    /^Libs.private:/ { priv = priv " " substr($0, 15); next }
    /^Requires.private:/ { req = req " " substr($0, 18); next }
    { lines[++n] = $0 }
    # The toolchain adds its own runtime libraries (curl lists them); every
    # other library once, in the order first named.
    function tidy(l,   w, k, i, out, seen) {
      k = split(l, w, /[ \t]+/)
      for (i = 1; i <= k; i++) {
        if (w[i] == "" || w[i] ~ /^-l(mingw32|gcc|gcc_s|moldname|mingwex|msvcrt|pthread)$/ || seen[w[i]]++) continue
        out = out " " w[i]
      }
      return substr(out, 2)
    }
    END {
      for (i = 1; i <= n; i++) {
        l = lines[i]
        if (l ~ /^Libs:/) l = tidy(l priv)
        if (l ~ /^Requires:/) { l = l (req == "" ? "" : l ~ /^Requires:[ \t]*$/ ? req : "," req); hadreq = 1 }
        if (l ~ /^Cflags:/ && extra != "") l = l " " extra
        print l
      }
      if (!hadreq && req != "") print "Requires:" req
    }' "$pc" >"$pc.new"
  mv "$pc.new" "$pc"
}

# Writes a .pc file for a library whose build installs none.
pc_write() {
  local name=$1 version=$2 cflags=$3 libs=$4 requires=${5:-}
  cat >"$prefix/lib/pkgconfig/$name.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: $name
Description: $name for Windows (TARVIK cross-build)
Version: $version
Requires: $requires
Cflags: -I\${includedir} $cflags
Libs: -L\${libdir} $libs
PC
}

version_of() { printf '%s\n' "$manifest" | awk -v s="$1" '$1 == s { print $2 }'; }
# The upstream part of a Debian version (1:10.11.18-0+deb12u1 gives 10.11.18).
upstream_of() { local v; v=$(version_of "$1"); v=${v#*:}; v=${v%-*}; echo "${v%+*}"; }
src() { fetch "$1" "$(version_of "$1")"; }

# zlib comes from libz-mingw-w64-dev in the toolchain's own folder; its .pc
# is copied so that pkg-config finds it beside the others.
sed "s|^prefix=.*|prefix=$sysroot|" "$sysroot/lib/pkgconfig/zlib.pc" >"$prefix/lib/pkgconfig/zlib.pc"

# Connector/C, the client library of the server's source package, on its own.
build_connector() {
  local d
  d=$(src mariadb)
  cmake_build "$d/libmariadb" -DBUILD_SHARED_LIBS=ON -DWITH_UNIT_TESTS=OFF -DWITH_SSL=SCHANNEL -DWITH_CURL=OFF \
    -DWITH_EXTERNAL_ZLIB=ON -DWITH_ICONV=OFF -DWITH_DOCS=OFF -DWITH_MSI=OFF \
    -DCLIENT_PLUGIN_DIALOG=STATIC -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF -DCLIENT_PLUGIN_REMOTE_IO=OFF \
    -DCLIENT_PLUGIN_ZSTD=OFF -DCLIENT_PLUGIN_PVIO_NPIPE=STATIC -DCLIENT_PLUGIN_PVIO_SHMEM=STATIC
  # Only the DLL is linked (the static archive would bind the LGPL library in),
  # and the DLL goes where the package picks it up.
  rm -f "$prefix/lib/mariadb/libmariadbclient.a"
  mv "$prefix/lib/mariadb/libmariadb.dll" "$prefix/bin/"
  pc_write libmariadb "$(upstream_of mariadb)" "-I\${includedir}/mariadb" "-L\${libdir}/mariadb -llibmariadb"
}

build_expat() {
  local d
  d=$(src expat)
  cmake_configure "$d/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
  # Debian's security patches test "#if XML_DTD == 1", as the autotools header
  # defines it; the CMake header defines it empty.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_GE$/#define XML_GE 1/' "$d/expat/build-windows/expat_config.h"
  cmake_install "$d/expat"
  pc_static expat -DXML_STATIC
}

build_libzip() {
  local d
  d=$(src libzip)
  cmake_build "$d" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  pc_static libzip -DZIP_STATIC
}

# mingw's C99 printf, so that numbers are written into workbooks as glibc writes
# them (msvcrt's %G gives three-digit exponents). MD5 from libcrypto, as Debian
# builds it: the bundled copy defines the same symbols as libcrypto.
build_xlsxwriter() {
  local d
  d=$(src libxlsxwriter)
  cmake_build "$d" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DCMAKE_C_FLAGS=-D__USE_MINGW_ANSI_STDIO=1 \
    -DUSE_OPENSSL_MD5=ON -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON
  pc_write xlsxwriter "$(upstream_of libxlsxwriter)" "" "-lxlsxwriter" "zlib, libcrypto"
}

build_re2() {
  local d
  d=$(src re2)
  # The registry's source leaves out the generated tables; they are made from
  # Debian's unicode-data, as Debian's own build does.
  (cd "$d" && perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
     python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
     python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
  cmake_build "$d" -DRE2_BUILD_TESTING=OFF
  [ -f "$prefix/lib/pkgconfig/re2.pc" ] || pc_write re2 "$(upstream_of re2)" "" "-lre2"
}

build_curl() {
  local d
  d=$(src curl)
  cmake_build "$d" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_ZLIB=ON
  pc_static libcurl -DCURL_STATICLIB
}

# Only libcrypto: the programs use it for random tokens, SHA-256 and the
# update's Ed25519 signature check.
build_openssl() {
  local d
  d=$(src openssl)
  cd "$d"
  ./Configure mingw64 no-shared no-tests no-module --cross-compile-prefix=$triple- \
    --prefix="$prefix" --libdir=lib
  make -j"$jobs" build_generated
  make -j"$jobs" libcrypto.a
  cp libcrypto.a "$prefix/lib/"
  cp -r include/openssl "$prefix/include/"
  pc_write libcrypto "$(upstream_of openssl)" "" "-lcrypto -lws2_32 -lcrypt32 -lbcrypt"
}

# The library form of cpp-httplib, as Debian builds it, without OpenSSL or
# brotli: the server speaks plain HTTP, like the Linux build.
build_httplib() {
  local d
  d=$(src cpp-httplib)
  cd "$d"
  python3 ./split.py -o split
  $triple-g++-posix -std=c++17 -O2 -DCPPHTTPLIB_ZLIB_SUPPORT -I"$sysroot/include" -c split/httplib.cc -o httplib.o
  $triple-gcc-ar-posix rcs "$prefix/lib/libcpp-httplib.a" httplib.o
  cp split/httplib.h "$prefix/include/"
  pc_write cpp-httplib "$(upstream_of cpp-httplib)" "-DCPPHTTPLIB_ZLIB_SUPPORT" "-lcpp-httplib -lws2_32 -lcrypt32" zlib
}

build_json() {
  local d
  d=$(src nlohmann-json3)
  cmake_build "$d" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# Windows has no zone database; the scheduler falls back to Jakarta's fixed
# offset when the zone cannot be located.
build_date() {
  local d
  d=$(src howardhinnant-date)
  cmake_build "$d" -DBUILD_TZ_LIB=ON -DUSE_SYSTEM_TZ_DB=OFF -DMANUAL_TZ_DB=ON -DENABLE_DATE_TESTING=OFF
}

build_googletest() {
  local d
  d=$(src googletest)
  cmake_build "$d" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

step connector-c build_connector
step expat build_expat
step libzip build_libzip
step openssl build_openssl
step libxlsxwriter build_xlsxwriter
step re2 build_re2
step curl build_curl
step cpp-httplib build_httplib
step nlohmann-json build_json
step date build_date
step googletest build_googletest

find "$prefix" -name '*.la' -delete
# The .pc files name their folder relative to themselves, so that the cache can
# be moved or copied to another machine.
find "$prefix/lib/pkgconfig" "$prefix/share/pkgconfig" -name '*.pc' 2>/dev/null |
  xargs -r sed -i "s|$prefix|\${pcfiledir}/../..|g"
echo "Windows dependencies built in $((SECONDS - started)) s" >&2
touch "$prefix/.complete"
echo "$prefix"
exit 0
}
