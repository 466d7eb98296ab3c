#!/usr/bin/env bash
# Builds the Debian packages with debhelper (debian/ at the top of the tree) and
# checks them as Debian and a machine that installs them would:
#   scripts/test-package.sh [BUILD_DIR, default build]
# (KVL_PACKAGES_BUILT=yes checks the packages of the last run again, unbuilt.)
# The packages are built in BUILD_DIR/debian-package from a copy of the source
# tree (dpkg-buildpackage -b: Debian's flags, hardening=+all, only the programs,
# through ccache when installed), twice, and the two builds must give the same
# bytes. kvl-tools (kvlctl, kvl-device-sim, no Qt) and kvl-configurator (the
# two windows) are unpacked into a temporary root; their programs run from
# there with the source and build trees hidden and only a private loopback
# network (as root, or where user namespaces are allowed). hardening-check,
# the build-ids of the -dbgsym packages, desktop entries, AppStream metadata,
# icons, manual pages, completion and documentation are checked, and
# lintian --pedantic must report nothing but initial-upload-closes-no-bugs.
# Run as root with CI=true, both packages are also installed with apt-get, run
# from /usr/bin and removed again. Every check runs; the failed ones are listed
# at the end and make the exit status 1.
set -euo pipefail
started=$SECONDS

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "usage: $0 [BUILD_DIR]: $build is no configured build directory" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
debian_version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -SVersion)

# What each package must hold.
tools_programs=(kvlctl kvl-device-sim)
window_programs=(kvl-configurator kvl-fleet)
programs=("${tools_programs[@]}" "${window_programs[@]}")
packages=(kvl-tools kvl-configurator)
icon_sizes=(16 22 24 32 48 64 128 256)
# The lintian tags that are accepted: the project closes no Debian bugs.
lintian_accepted=(initial-upload-closes-no-bugs)

work=$build/debian-package
# The same path for both builds: a path is part of what a build records.
source_copy=$work/kvl-configurator-$version

# Copies the source tree (without build directories) and builds the packages
# into $1.
build_packages() {
  local out=$1
  rm -rf "$source_copy" "$out"
  mkdir -p "$source_copy" "$out"
  if git -C "$repo" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$repo" ls-files -z --cached --others --exclude-standard |
      tar -C "$repo" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$source_copy" -xf -
  else
    tar -C "$repo" --exclude='./build*' --exclude=./.ccache --exclude=./.git -cf - . | tar -C "$source_copy" -xf -
  fi
  rm -f "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo
  (cd "$source_copy" &&
    DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck" dpkg-buildpackage -b -uc -us >"$out.log" 2>&1) ||
    { tail -n 40 "$out.log" >&2; echo "dpkg-buildpackage failed: $out.log" >&2; return 1; }
  mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
}

mkdir -p "$work"
first_seconds=0 second_seconds=0
if [ "${KVL_PACKAGES_BUILT:-}" = yes ] && [ -d "$work/first" ] && [ -d "$work/second" ]; then
  # For work on the checks: the packages of the last run, built again by none.
  echo "=== checking the packages built before in $work"
else
  echo "=== building the packages in $work (twice)"
  build_started=$SECONDS
  build_packages "$work/first"
  first_seconds=$((SECONDS - build_started))
  build_started=$SECONDS
  build_packages "$work/second"
  second_seconds=$((SECONDS - build_started))
  echo "     builds took ${first_seconds}s and ${second_seconds}s"
  rm -rf "$source_copy"
fi
debs=$work/first

deb_of() { echo "$debs/${1}_${debian_version}_$(dpkg --print-architecture).deb"; }

tmp=$(mktemp -d)
installed=
cleanup() {
  if [ -n "$installed" ]; then
    apt-get remove -y -qq kvl-configurator kvl-tools >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
root=$tmp/root
mkdir -p "$tmp/home" "$tmp/man"
for p in "${packages[@]}"; do
  dpkg-deb -x "$(deb_of "$p")" "$root"
  dpkg-deb -x "$(deb_of "$p-dbgsym")" "$tmp/debug"
done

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

check_reproducible() {
  local ok=0 f
  for f in "$work"/first/*.deb; do
    cmp -s "$f" "$work/second/${f##*/}" || { say "${f##*/} differs between the two builds"; ok=1; }
  done
  [ "$(ls "$work/first" | grep -c '\.deb$')" -eq 4 ] ||
    { say "expected 4 packages, built: $(ls "$work/first")"; ok=1; }
  return $ok
}

field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }

check_control() {
  local p=$1 ok=0 depends description program
  shift
  [ "$(field "$p" Version)" = "$debian_version" ] ||
    { say "Version $(field "$p" Version) is not $debian_version"; ok=1; }
  [[ "$debian_version" == "$version"-* ]] || { say "$debian_version is not of $version"; ok=1; }
  for f in Maintainer Section Priority; do
    [ -n "$(field "$p" "$f")" ] || { say "no $f field"; ok=1; }
  done
  description=$(field "$p" Description)
  [ "$(wc -l <<<"$description")" -ge 3 ] || { say "no long description"; ok=1; }
  for program in "$@"; do
    grep -qw -- "$program" <<<"$description" || { say "the description names no $program"; ok=1; }
  done
  depends=$(field "$p" Depends)
  for lib in libc6 libstdc++6 libcurl4 libre2- libcsv3; do
    [[ "$depends" == *"$lib"* ]] || { say "Depends names no $lib: $depends"; ok=1; }
  done
  return $ok
}

check_tools_control() {
  local ok=0
  check_control kvl-tools "${tools_programs[@]}" || ok=1
  [[ "$(field kvl-tools Depends)" != *qt* ]] || { say "kvl-tools depends on Qt"; ok=1; }
  [[ "$(field kvl-tools Recommends)" == *bash-completion* ]] ||
    { say "kvl-tools does not recommend bash-completion"; ok=1; }
  # It takes over files of the single package of 0.1.0-1.
  for f in Breaks Replaces; do
    [ "$(field kvl-tools "$f")" = "kvl-configurator (<< 0.1.0-2)" ] ||
      { say "kvl-tools $f: $(field kvl-tools "$f")"; ok=1; }
  done
  return $ok
}

check_windows_control() {
  local ok=0 depends
  check_control kvl-configurator "${window_programs[@]}" || ok=1
  depends=$(field kvl-configurator Depends)
  [[ "$depends" == *"kvl-tools (= $debian_version)"* && "$depends" == *libqt6widgets6* ]] ||
    { say "kvl-configurator Depends: $depends"; ok=1; }
  return $ok
}

# Every file is one the package means to ship, owned by root with Debian's
# modes; nothing of the tests, benchmarks or fuzzers.
check_contents() {
  local p=$1 wanted=$2 ok=0 mode owner path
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
  done < <(dpkg-deb -c "$(deb_of "$p")")
  return $ok
}
docs='doc/(kvl-tools|kvl-configurator)/(copyright|changelog\.Debian\.gz)'
tools_files="^\./usr/(bin/(kvlctl|kvl-device-sim)|share/(man/man1/(kvlctl|kvl-device-sim)\.1\.gz|bash-completion/completions/kvlctl|$docs))\$"
window_files="^\./usr/(bin/(kvl-configurator|kvl-fleet)|share/(applications/(kvl-configurator|kvl-fleet)\.desktop|metainfo/[a-z0-9_.]+\.metainfo\.xml|icons/hicolor/(scalable|[0-9]+x[0-9]+)/apps/kvl-configurator\.(svg|png)|man/man1/(kvl-configurator|kvl-fleet)\.1\.gz|$docs))\$"

check_no_qt_in_tools() {
  local p ok=0
  for p in "${tools_programs[@]}"; do
    if readelf -d "$root/usr/bin/$p" | grep -i 'NEEDED.*qt'; then
      say "$p links Qt"
      ok=1
    fi
  done
  readelf -d "$root/usr/bin/kvlctl" | grep -q 'NEEDED.*libcsv\.so' || { say "kvlctl does not link libcsv.so"; ok=1; }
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

# Debian 12's C start files carry no CET notes, so the control-flow line cannot
# pass. The fortify line fails by itself on a program whose every call the
# compiler proved safe (fixed buffers, sizes known): no call needed a run-time
# check, so none was put in (hardening-check(1) calls this a false alarm). That
# alone is accepted when every compile command of the build had
# -D_FORTIFY_SOURCE=2 and -O2.
check_hardening() {
  local out failing
  out=$(hardening-check --nocfprotection "$root/usr/bin/$1" 2>&1) && return 0
  failing=$(grep -E ': no' <<<"$out" | grep -v 'Control flow integrity')
  if [ "$failing" = " Fortify Source functions: no, only unprotected functions found!" ] &&
    [ "$fortified_build" = yes ]; then
    echo "     $1: compiled with -D_FORTIFY_SOURCE=2 -O2, every call proved safe at compile time"
    return 0
  fi
  say "$out"
  return 1
}
# Every compile command of the package build (ninja prints them) fortifies.
fortified_build=no
if grep -E '^\[[0-9]+/[0-9]+\] .*c\+\+ .* -c ' "$work/first.log" >"$tmp/compiles" &&
  ! grep -vE -- '-O2 .*-D_FORTIFY_SOURCE=2 ' "$tmp/compiles" >/dev/null; then
  fortified_build=yes
fi

# The -dbgsym package holds the program's debugging information under its build-id.
check_debug_symbols() {
  local p=$1 id debug
  id=$(readelf -n "$root/usr/bin/$p" 2>/dev/null | sed -n 's/^ *Build ID: //p')
  [ -n "$id" ] || { say "$p has no build-id"; return 1; }
  debug=$tmp/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -f "$debug" ] || { say "no $debug for $p"; return 1; }
  [ "$(readelf -n "$debug" 2>/dev/null | sed -n 's/^ *Build ID: //p')" = "$id" ] ||
    { say "$debug has another build-id"; return 1; }
  readelf -S "$debug" 2>/dev/null | grep -q '\.debug_info' || { say "$debug holds no .debug_info"; return 1; }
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

# On a real X server the window carries its icon (_NET_WM_ICON) and the class
# that names its desktop entry.
check_window_icon() {
  local p=$1 out rc=0
  out=$(isolated xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
    QT_QPA_PLATFORM=xcb "$1" 2>/dev/null &
    for _ in $(seq 100); do
      for window in $(xwininfo -root -tree | grep -oE "^ +0x[0-9a-f]+"); do
        icon=$(xprop -id "$window" _NET_WM_ICON 2>/dev/null)
        [[ "$icon" == *"= "* ]] && break 2
      done
      sleep 0.1
    done
    head -n 1 <<<"$icon"
    kill %1' icon "$root/usr/bin/$p" 2>&1) || rc=$?
  [[ "$out" == *"_NET_WM_ICON(CARDINAL) = "* ]] ||
    { say "$p shows no icon (exit $rc): ${out:0:300}"; return 1; }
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
  want=$(printf '%s.desktop\n' "${window_programs[@]}" | sort)
  [ "$have" = "$want" ] || { say "entries: $(echo $have), expected: $(echo $want)"; ok=1; }
  for entry in "$root"/usr/share/applications/*.desktop; do
    # Not even a hint: two main categories, for one, would be one.
    out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || { say "$out"; ok=1; }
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

# One component per window, each launching its desktop entry.
check_metainfo() {
  local ok=0 file out entry
  for entry in "${window_programs[@]}"; do
    grep -lq "<launchable type=\"desktop-id\">$entry.desktop</launchable>" \
      "$root"/usr/share/metainfo/*.metainfo.xml || { say "no metainfo launches $entry.desktop"; ok=1; }
  done
  for file in "$root"/usr/share/metainfo/*.metainfo.xml; do
    out=$(appstreamcli validate --no-net "$file" 2>&1) || { say "$out"; ok=1; }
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
# single warning, made for this version and holding the sections a reader
# looks for.
check_manpage() {
  local p=$1 page=$root/usr/share/man/man1/$1.1.gz info warnings roff section
  [ -f "$page" ] || { say "no manual page for $p"; return 1; }
  info=$(file -b "$page")
  [[ "$info" == *"max compression"* && "$info" != *"was \""* && "$info" != *"last modified"* ]] ||
    { say "$page: $info"; return 1; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { say "$warnings"; return 1; }
  roff=$(zcat "$page")
  grep -qE "^$p (\\\\)?- " <<<"$roff" || { say "$page has no NAME line for $p"; return 1; }
  grep -qE "^\\.TH .* \"$p $version\" " <<<"$roff" || { say "$page is not made for $p $version"; return 1; }
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -qE "^\\.SH \"?$section\"?\$" <<<"$roff" || { say "$page has no $section"; return 1; }
  done
}

# The unpacked pages against the unpacked programs, by the build's own test.
check_manpages_follow_help() {
  local p out
  for p in "${programs[@]}"; do
    zcat "$root/usr/share/man/man1/$p.1.gz" >"$tmp/man/$p.1"
  done
  out=$(bash "$repo/tests/packaging/manual-pages-follow-help.sh" "$tmp/man" \
    "${programs[@]/#/$root/usr/bin/}" 2>&1) && return 0
  say "$out"
  return 1
}

# Completion as bash would ask for it: kvlctl's commands, the options its help
# lists under each one, the field names after --set.
check_completion() {
  local file=$root/usr/share/bash-completion/completions/kvlctl ok=0 got sub wanted help commands
  [ -f "$file" ] || { say "no completion for kvlctl"; return 1; }
  complete_words() {
    bash --norc --noprofile -c 'source "$1"; shift
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kvlctl "$1"
      printf "%s\n" "${COMPREPLY[@]}" | sort' complete "$file" "$root/usr/bin/kvlctl" "$@"
  }
  help=$(HOME="$tmp/home" "$root/usr/bin/kvlctl" --help)
  commands=$(awk '/^Commands and their options:/ { on = 1; next } on && /^[^ ]/ { on = 0 }
    on && /^  [a-z]/ { print $1 }' <<<"$help" | sort | xargs)
  got=$(complete_words "" | xargs)
  [ -n "$commands" ] && [ "$got" = "$commands" ] || { say "kvlctl <TAB> offers: $got, help lists: $commands"; ok=1; }
  got=$(complete_words scan --c | xargs)
  [ "$got" = "--connect-timeout --csv" ] || { say "kvlctl scan --c<TAB> offers: $got"; ok=1; }
  for sub in $commands; do
    wanted=$( (awk -v c="$sub" '/^Commands and their options:/ { on = 1; next } on && /^[^ ]/ { on = 0 }
      on && /^  [a-z]/ { mine = ($1 == c); next } on && mine && /^  --/ { print $1 }' <<<"$help"
      echo --help) | sort -u | xargs)
    got=$(complete_words "$sub" -- | xargs)
    [ "$got" = "$wanted" ] || { say "kvlctl $sub --<TAB> offers: $got; its help lists: $wanted"; ok=1; }
  done
  got=$(complete_words apply 127.0.0.1 --set "" | xargs)
  [ "$got" = "bandwidth= connection= gateway= ip= mask= network= spoken_ip= stream_address= stream_type= volume=" ] ||
    { say "kvlctl apply --set <TAB> offers: $got"; ok=1; }
  got=$(complete_words apply 127.0.0.1 --set vo | xargs)
  [ "$got" = "volume=" ] || { say "kvlctl apply --set vo<TAB> offers: $got"; ok=1; }
  return $ok
}

check_docs() {
  local p ok=0 doc top
  for p in "${packages[@]}"; do
    doc=$root/usr/share/doc/$p
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
      grep -q '^License: Apache-2.0$' "$doc/copyright" || { say "$p: copyright is not DEP-5 Apache-2.0"; ok=1; }
    top=$(zcat "$doc/changelog.Debian.gz" | sed -n 1p)
    [[ "$top" == "kvl-configurator ($debian_version) "* ]] || { say "$p: changelog.Debian.gz begins: $top"; ok=1; }
  done
  for p in "${programs[@]}"; do
    dpkg-parsechangelog -l "$repo/debian/changelog" -SChanges | grep -qw -- "$p" ||
      { say "the newest changelog entry names no $p"; ok=1; }
  done
  cmp -s "$repo/LICENSE" /usr/share/common-licenses/Apache-2.0 || { say "LICENSE is not the Apache License 2.0"; ok=1; }
  return $ok
}

check_lintian() {
  local out rc=0 accepted
  accepted=$(IFS=,; echo "${lintian_accepted[*]}")
  out=$(lintian --pedantic --fail-on error,warning,info,pedantic --suppress-tags "$accepted" \
    --tag-display-limit 0 "$debs"/*.deb 2>&1 | { grep -v '^running with root privileges' || true; }) || rc=$?
  [ -n "$out" ] && sed 's/^/     lintian: /' <<<"$out"
  [ $rc -eq 0 ] && [ -z "$out" ]
}

check_dependencies_resolve() {
  local out
  out=$(apt-get install -s -o Debug::NoLocking=1 "$(deb_of kvl-tools)" "$(deb_of kvl-configurator)" 2>&1) &&
    return 0
  say "$out"
  return 1
}

# The real thing, only where the machine is a throw-away one: install with
# apt-get (Recommends too), run from /usr/bin, complete in a new shell, remove.
check_apt_install() {
  local out rc=0 ok=0
  installed=yes
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(deb_of kvl-tools)" "$(deb_of kvl-configurator)" ||
    { say "apt-get install failed"; return 1; }
  out=$(/usr/bin/kvlctl --version 2>&1) || rc=$?
  [ $rc -eq 0 ] && [ "$out" = "kvlctl $version" ] || { say "kvlctl --version: exit $rc, $out"; ok=1; }
  for p in "${window_programs[@]}"; do
    rc=0
    QT_QPA_PLATFORM=offscreen HOME="$tmp/home" timeout -k 5 3 "/usr/bin/$p" >/dev/null 2>&1 || rc=$?
    [ $rc -eq 124 ] || { say "the installed $p exited with $rc before it was stopped"; ok=1; }
  done
  # bash-completion loads the completion when kvlctl is first completed.
  out=$(HOME="$tmp/home" bash --norc -i -c 'source /usr/share/bash-completion/bash_completion
    _completion_loader kvlctl; complete -p kvlctl' 2>&1) || true
  [[ "$out" == *"complete -F _kvlctl kvlctl"* ]] || { say "a new shell does not complete kvlctl: $out"; ok=1; }
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kvl-configurator kvl-tools ||
    { say "apt-get remove failed"; return 1; }
  installed=
  for p in "${programs[@]}"; do
    [ ! -e "/usr/bin/$p" ] || { say "/usr/bin/$p is left after apt-get remove"; ok=1; }
  done
  return $ok
}

echo "=== checking $(cd "$debs" && echo *.deb)"
check "two builds give the same bytes" check_reproducible
check "kvl-tools control fields (Depends without Qt, Breaks/Replaces, description)" check_tools_control
check "kvl-configurator control fields (Depends on kvl-tools and Qt, description)" check_windows_control
check "kvl-tools holds only its programs and their files, root-owned, Debian modes" \
  check_contents kvl-tools "$tools_files"
check "kvl-configurator holds only its windows and their files, root-owned, Debian modes" \
  check_contents kvl-configurator "$window_files"
check "kvl-tools programs link no Qt and the shared libcsv" check_no_qt_in_tools
for p in "${programs[@]}"; do
  check "$p is a stripped ELF program without a library search path" check_elf "$p"
  check "$p passes hardening-check --nocfprotection" check_hardening "$p"
  check "$p has its debugging information under its build-id" check_debug_symbols "$p"
  check "$p --version from the unpacked root prints \"$p $version\"" check_version "$p"
done
for p in "${window_programs[@]}"; do
  check "$p starts offscreen from the unpacked root" check_window_starts "$p"
  check "$p shows its icon on an X server" check_window_icon "$p"
done
if [ ${#isolate[@]} -ne 0 ]; then
  check "kvlctl from the unpacked root reads its simulated unit" check_reads_simulated_unit
fi
check "desktop entries pass desktop-file-validate without a hint" check_desktop_entries
check "AppStream metadata passes appstreamcli validate" check_metainfo
check "icons in every size" check_icons
for p in "${programs[@]}"; do
  check "manual page of $p renders without warnings and has its sections" check_manpage "$p"
done
check "manual pages name the options of --help" check_manpages_follow_help
check "bash completion of kvlctl" check_completion
check "copyright (DEP-5, Apache-2.0), changelog and LICENSE" check_docs
check "lintian --pedantic reports nothing beyond ${lintian_accepted[*]}" check_lintian
check "apt-get can resolve the dependencies" check_dependencies_resolve
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  check "apt-get installs, runs and removes both packages" check_apt_install
fi

echo "package: $passed passed, ${#failed[@]} failed, $((SECONDS - started))s" \
  "(package builds ${first_seconds}s and ${second_seconds}s)"
if [ ${#failed[@]} -ne 0 ]; then
  printf '  failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
