# shellcheck shell=bash
# Functions for the Windows package's LISENSI folder, sourced by licences.sh and
# by its test (tests/scripts/windows/package_texts_test.sh). A Debian copyright
# file names the common licence texts it does not quote by their path, often at
# the end of a sentence ("… in /usr/share/common-licenses/MPL-2.0."): the full
# stop is the sentence's, not the name's.

# Where the common licence texts are; the test points it at a folder of its own.
common_licences=${TARVIK_COMMON_LICENCES:-/usr/share/common-licenses}

# The names of the common licences FILE refers to, each once.
licence_names() {
  grep -o '/usr/share/common-licenses/[A-Za-z0-9.+_-]*' "$1" | sed 's|.*/||; s/\.*$//' | grep -v '^$' | sort -u || true
}

# The text of licence NAME: the file of that name, or of the name without a
# ".0" Debian does not spell (GPL-2.0 is GPL-2). Fails when there is none.
licence_text() {
  local name=$1
  if [ -f "$common_licences/$name" ]; then
    echo "$common_licences/$name"
  elif [ "${name%.0}" != "$name" ] && [ -f "$common_licences/${name%.0}" ]; then
    echo "$common_licences/${name%.0}"
  else
    echo "no text of the licence $name in $common_licences" >&2
    return 1
  fi
}

# Writes OUT/NAME.txt (CR LF, for Notepad): the copyright FILE, then each common
# licence text it names under a "==== <licence> ====" line. Fails naming a
# licence whose text is missing, rather than shipping without it.
write_licence() {
  local name=$1 file=$2 out=$3 lic text texts=()
  for lic in $(licence_names "$file"); do
    text=$(licence_text "$lic") || { echo "$name: its copyright file names $lic" >&2; return 1; }
    texts+=("$lic=$text")
  done
  {
    cat "$file"
    for lic in ${texts[@]+"${texts[@]}"}; do
      printf '\n\n==== %s ====\n\n' "${lic%%=*}"
      cat "${lic#*=}"
    done
  } | sed 's/$/\r/' >"$out/$name.txt"
}

# Checks every text of the folder OUT: each licence it names is in it, under
# its heading. Prints what is missing and fails.
check_licences() {
  local out=$1 f lic missing=0
  for f in "$out"/*.txt; do
    for lic in $(licence_names "$f"); do
      grep -qF "==== $lic ====" "$f" || { echo "$(basename "$f") names $lic but does not carry its text" >&2; missing=1; }
    done
  done
  return $missing
}
