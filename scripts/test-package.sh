#!/usr/bin/env bash
# Builds the Debian package from a configured build directory and checks it as
# a machine that installs it would:
#   scripts/test-package.sh [BUILD_DIR, default build]
# The package is unpacked into a temporary root (dpkg-deb -x). Its programs run
# from there with the source and build trees hidden and only a private loopback
# network (as root, or where user namespaces are allowed); its desktop entries,
# icons, manual pages, completion and documentation are checked, and lintian
# must report no error (its warnings are printed). Run as root with CI=true, the
# package is also installed with apt-get, run from /usr/bin and removed again.
# Every check runs; the failed ones are listed at the end and make the exit
# status 1.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "usage: $0 [BUILD_DIR]: $build is no configured build directory" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# What the package must hold. kvl-fleet belongs in it once the build makes it.
programs=(kvl-configurator kvlctl kvl-device-sim)
windows=(kvl-configurator)
if [ -x "$build/bin/kvl-fleet" ]; then
  programs+=(kvl-fleet)
  windows+=(kvl-fleet)
fi
manpages=(kvl-configurator kvlctl kvl-device-sim)
icon_sizes=(16 22 24 32 48 64 128 256)
subcommands=(apply read scan show)

echo "=== building the package in $build"
rm -f "$build"/kvl-configurator_*.deb
cmake --build "$build" --target package
debs=("$build"/kvl-configurator_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "expected one kvl-configurator_*.deb in $build, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}

tmp=$(mktemp -d)
installed=
cleanup() {
  if [ -n "$installed" ]; then
    apt-get remove -y -qq kvl-configurator >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
root=$tmp/root
mkdir -p "$tmp/home"
dpkg-deb -x "$deb" "$root"
dpkg-deb -c "$deb" >"$tmp/contents"

passed=0
failed=()
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $what"
  else
    failed+=("$what")
    echo "FAIL $what"
  fi
}
say() { echo "     $*" >&2; }

# Runs a command with the source and build trees hidden under empty mounts and
# only a loopback network of its own, so that a program that still looked into
# either tree, or a simulated device, cannot touch the machine's. Needs root or
# user namespaces; without them the command runs as it is.
isolate=(unshare --mount --net)
[ "$(id -u)" -eq 0 ] || isolate=(unshare --map-root-user --mount --net)
if ! "${isolate[@]}" true 2>/dev/null; then
  echo "note: no namespaces here; the programs run with the source tree in view and the" \
    "check against the simulated device is left out"
  isolate=()
fi
isolated() {
  if [ ${#isolate[@]} -eq 0 ]; then
    env HOME="$tmp/home" "$@"
    return
  fi
  "${isolate[@]}" -- bash -c '
    set -e
    mount -t tmpfs -o size=1m kvl-hidden "$1"
    mount -t tmpfs -o size=1m kvl-hidden "$2"
    ip link set lo up
    shift 2
    exec "$@"' isolated "$build" "$repo" env -u XDG_CONFIG_HOME -u KVL_DEVICE_PASSWORD \
    HOME="$tmp/home" "$@"
}

field() { dpkg-deb -f "$deb" "$1"; }

check_control() {
  local ok=0 depends
  [ "$(field Package)" = kvl-configurator ] || { say "Package: $(field Package)"; ok=1; }
  [[ "$(field Version)" =~ ^${version//./\\.}-[0-9]+$ ]] ||
    { say "Version $(field Version) is not $version-<revision>"; ok=1; }
  for f in Maintainer Section Priority; do
    [ -n "$(field "$f")" ] || { say "no $f field"; ok=1; }
  done
  [ "$(field Description | wc -l)" -ge 3 ] || { say "no long description"; ok=1; }
  depends=$(field Depends)
  for lib in libc6 libstdc++6 libcurl4 libre2- libqt6widgets6; do
    [[ "$depends" == *"$lib"* ]] || { say "Depends names no $lib: $depends"; ok=1; }
  done
  return $ok
}

# Every file is one the package means to ship, owned by root with Debian's
# modes; nothing of the tests, benchmarks or fuzzers.
check_contents() {
  local ok=0 mode owner path
  local wanted='^\./usr/(bin/[^/]+|share/(applications/[^/]+\.desktop|icons/hicolor/(scalable|[0-9]+x[0-9]+)/apps/kvl-configurator\.(svg|png)|man/man1/[^/]+\.1\.gz|bash-completion/completions/kvlctl|doc/kvl-configurator/(copyright|changelog\.Debian\.gz)))$'
  while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || { say "$path belongs to $owner"; ok=1; }
    case $mode in
      d*)
        [ "$mode" = drwxr-xr-x ] || { say "$path has mode $mode"; ok=1; }
        [[ "$path" == ./ || "$path" == ./usr/* ]] || { say "directory $path"; ok=1; }
        ;;
      -*)
        if [[ "$path" == ./usr/bin/* ]]; then
          [ "$mode" = -rwxr-xr-x ] || { say "$path has mode $mode"; ok=1; }
        else
          [ "$mode" = -rw-r--r-- ] || { say "$path has mode $mode"; ok=1; }
        fi
        [[ "$path" =~ $wanted ]] || { say "unexpected file $path"; ok=1; }
        if [[ "${path,,}" =~ test|bench|fuzz|gtest|gmock ]]; then
          say "a file of the tests: $path"
          ok=1
        fi
        ;;
      *) say "$path is neither a file nor a directory ($mode)"; ok=1 ;;
    esac
  done <"$tmp/contents"
  local have want
  have=$(ls "$root/usr/bin" | sort)
  want=$(printf '%s\n' "${programs[@]}" | sort)
  [ "$have" = "$want" ] || { say "usr/bin holds: $(echo $have), expected: $(echo $want)"; ok=1; }
  return $ok
}

check_elf() {
  local p=$1 info
  info=$(file -b "$root/usr/bin/$p")
  [[ "$info" == ELF* && "$info" == *", stripped"* ]] || { say "$info"; return 1; }
  if readelf -d "$root/usr/bin/$p" | grep -E 'R(UN)?PATH'; then
    say "$p carries a library search path"
    return 1
  fi
}

check_version() {
  local p=$1 out rc=0
  out=$(QT_QPA_PLATFORM=offscreen isolated timeout -k 5 20 "$root/usr/bin/$p" --version 2>&1) || rc=$?
  [ $rc -eq 0 ] && [ "$out" = "$p $version" ] && return 0
  say "$p --version: exit $rc, printed: ${out:0:300}"
  return 1
}

# A window that is still up after a few seconds has found its libraries and
# its platform plugin: timeout's 124 means it ran until stopped.
check_window_starts() {
  local p=$1 out rc=0
  out=$(QT_QPA_PLATFORM=offscreen isolated timeout -k 5 3 "$root/usr/bin/$p" 2>&1) || rc=$?
  [ $rc -eq 124 ] && return 0
  say "$p exited with $rc before it was stopped: ${out:0:300}"
  return 1
}

check_reads_simulated_unit() {
  local out rc=0
  out=$(isolated bash -c '
    sim=$1/usr/bin/kvl-device-sim ctl=$1/usr/bin/kvlctl log=$2/sim.log
    "$sim" --kind ck --address 127.0.0.1 >"$log" 2>&1 &
    for _ in $(seq 100); do grep -q listening "$log" && break; sleep 0.1; done
    timeout 30 "$ctl" read 127.0.0.1
    rc=$?
    kill %1
    exit $rc' read-unit "$root" "$tmp" 2>&1) || rc=$?
  [ $rc -eq 0 ] && [ "$(head -n 1 <<<"$out")" = KVLTYPE=KVLCK ] && return 0
  say "kvlctl read of the simulated unit: exit $rc, printed: ${out:0:300}"
  return 1
}

check_desktop_entries() {
  local ok=0 have want entry out exec icon
  have=$(ls "$root/usr/share/applications" | sort)
  want=$(printf '%s.desktop\n' "${windows[@]}" | sort)
  [ "$have" = "$want" ] || { say "entries: $(echo $have), expected: $(echo $want)"; ok=1; }
  for entry in "$root"/usr/share/applications/*.desktop; do
    # Hints (such as two main categories, Network and Settings) are advice only.
    if ! out=$(desktop-file-validate "$entry" 2>&1) || grep -E 'error:|warning:' <<<"$out"; then
      say "$out"
      ok=1
    fi
    [ -n "$out" ] && echo "     $out"
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$root/usr/bin/$exec" ] || { say "$entry starts $exec, which is not in usr/bin"; ok=1; }
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
      { say "$entry names the icon $icon, which is not installed"; ok=1; }
    LC_ALL=C.UTF-8 grep -qP '^Name=.*\p{Cyrillic}' "$entry" || { say "$entry has no Russian name"; ok=1; }
    LC_ALL=C.UTF-8 grep -qP '^Comment=.*\p{Cyrillic}' "$entry" || { say "$entry has no Russian comment"; ok=1; }
  done
  return $ok
}

check_icons() {
  local ok=0 size png
  for size in "${icon_sizes[@]}"; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/kvl-configurator.png
    [[ "$(file -b "$png" 2>&1)" == "PNG image data, $size x $size,"* ]] ||
      { say "$png: $(file -b "$png" 2>&1)"; ok=1; }
  done
  return $ok
}

# Compressed as Debian does (-9n: no name or time stamp), rendered without a
# single warning, and made for this version.
check_manpage() {
  local p=$1 page=$root/usr/share/man/man1/$1.1.gz info warnings roff
  [ -f "$page" ] || { say "no manual page for $p"; return 1; }
  info=$(file -b "$page")
  [[ "$info" == *"max compression"* && "$info" != *"was \""* && "$info" != *"last modified"* ]] ||
    { say "$page: $info"; return 1; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { say "$warnings"; return 1; }
  roff=$(zcat "$page")
  grep -qE "^$p \\\\- " <<<"$roff" || { say "$page has no NAME line for $p"; return 1; }
  grep -qE "^\\.TH .* \"$p $version\" " <<<"$roff" || { say "$page is not made for $p $version"; return 1; }
}

# A page made from --help documents every option that --help names.
check_manpage_follows_help() {
  local p=$1 help text option ok=0
  help=$(isolated timeout 20 "$root/usr/bin/$p" --help 2>&1) || { say "$p --help failed: $help"; return 1; }
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/$p.1.gz" 2>&1)
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$text" || { say "$p's page lacks $option"; ok=1; }
  done
  return $ok
}

# Completion as bash would ask for it; for each subcommand it offers exactly the
# options that kvlctl's help names there.
check_completion() {
  local file=$root/usr/share/bash-completion/completions/kvlctl ok=0 got sub usage wanted offered
  [ -f "$file" ] || { say "no completion for kvlctl"; return 1; }
  complete_words() {
    bash --norc --noprofile -c 'source "$1"; shift
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kvlctl
      printf "%s\n" "${COMPREPLY[@]}" | sort' complete "$file" "$@"
  }
  got=$(complete_words kvlctl "" | xargs)
  [ "$got" = "${subcommands[*]}" ] || { say "kvlctl <TAB> offers: $got"; ok=1; }
  got=$(complete_words kvlctl scan --c | xargs)
  [ "$got" = "--connect-timeout --csv" ] || { say "kvlctl scan --c<TAB> offers: $got"; ok=1; }
  # A subcommand's options are the ones its synopsis names (the usage lines
  # of --help), and --help.
  usage=$(isolated timeout 20 "$root/usr/bin/kvlctl" --help 2>&1 | sed -n '1,/^$/p')
  for sub in "${subcommands[@]}"; do
    wanted=$( (awk -v s="$sub" '/kvlctl /{on = ($0 ~ ("kvlctl " s "( |$)"))} on' <<<"$usage" |
      grep -oE -- '--[a-z][a-z-]*'; printf '%s\n' --help) | sort -u | paste -sd " ")
    offered=$(complete_words kvlctl "$sub" -- | paste -sd " ")
    [ "$offered" = "$wanted" ] ||
      { say "kvlctl $sub --<TAB> offers: $offered; its synopsis names: $wanted"; ok=1; }
  done
  return $ok
}

check_docs() {
  local doc=$root/usr/share/doc/kvl-configurator top
  [ -f "$doc/copyright" ] || { say "no copyright file"; return 1; }
  top=$(zcat "$doc/changelog.Debian.gz" | sed -n 1p)
  [[ "$top" == "kvl-configurator ($(field Version)) "* ]] ||
    { say "changelog.Debian.gz begins: $top"; return 1; }
}

check_lintian() {
  local out rc=0
  out=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || rc=$?
  [ -n "$out" ] && sed 's/^/     lintian: /' <<<"$out"
  return $rc
}

check_dependencies_resolve() {
  local out
  out=$(apt-get install -s -o Debug::NoLocking=1 "$deb" 2>&1) && return 0
  say "$out"
  return 1
}

# The real thing, only where the machine is a throw-away one: install with
# apt-get, run from /usr/bin, remove.
check_apt_install() {
  local out rc=0 ok=0
  installed=yes
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" || { say "apt-get install failed"; return 1; }
  out=$(/usr/bin/kvlctl --version 2>&1) || rc=$?
  [ $rc -eq 0 ] && [ "$out" = "kvlctl $version" ] || { say "kvlctl --version: exit $rc, $out"; ok=1; }
  rc=0
  QT_QPA_PLATFORM=offscreen HOME="$tmp/home" timeout -k 5 3 /usr/bin/kvl-configurator >/dev/null 2>&1 || rc=$?
  [ $rc -eq 124 ] || { say "the installed kvl-configurator exited with $rc before it was stopped"; ok=1; }
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kvl-configurator || { say "apt-get remove failed"; return 1; }
  installed=
  [ ! -e /usr/bin/kvlctl ] || { say "/usr/bin/kvlctl is left after apt-get remove"; ok=1; }
  return $ok
}

echo "=== checking $deb"
check "control fields (Package, Version, Depends, description)" check_control
check "contents: only the programs and their files, root-owned, Debian modes" check_contents
for p in "${programs[@]}"; do
  check "$p is a stripped ELF program without a library search path" check_elf "$p"
  check "$p --version from the unpacked root prints \"$p $version\"" check_version "$p"
done
for p in "${windows[@]}"; do
  check "$p starts offscreen from the unpacked root" check_window_starts "$p"
done
if [ ${#isolate[@]} -ne 0 ]; then
  check "kvlctl from the unpacked root reads its simulated unit" check_reads_simulated_unit
fi
check "desktop entries pass desktop-file-validate" check_desktop_entries
check "icons in every size" check_icons
for p in "${manpages[@]}"; do
  check "manual page of $p renders without warnings" check_manpage "$p"
done
for p in kvlctl kvl-device-sim; do
  check "manual page of $p documents every option of its --help" check_manpage_follows_help "$p"
done
check "bash completion of kvlctl" check_completion
check "copyright and changelog.Debian.gz" check_docs
check "lintian reports no error" check_lintian
check "apt-get can resolve the dependencies" check_dependencies_resolve
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  check "apt-get installs, runs and removes the package" check_apt_install
fi

echo "package: $passed passed, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
  printf '  failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
