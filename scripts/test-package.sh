#!/usr/bin/env bash
# The Debian package end to end: builds it (scripts/package.sh), checks its file list, dependency fields,
# desktop entries and metainfo, runs lintian (no errors allowed), then installs it with apt into a brand-new
# Debian 12 root made with debootstrap (cached in /var/tmp after the first run), checks that its postinst
# applies the udev rule where udev runs and does nothing where it does not, starts the installed
# tesmor-printers there in a private network namespace (offscreen) until it reaches "STEP 7" with every part
# loaded (QML modules, the job journal's SQLite driver, udev), checks that a second start is turned away, and
# removes and purges it, checking that its files are gone.
# Usage: scripts/test-package.sh   (root; the first run takes a few minutes more for debootstrap)
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

base=/var/tmp/tesmor-package-debian12 run=/var/tmp/tesmor-package-run
# Packages apt downloaded for earlier runs: the root stays brand-new, the downloads are not repeated.
archives=/var/tmp/tesmor-package-archives
hub_started="STEP 7: Async initialization sequence complete."
failures=0

pass() { echo "ok: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*"
  exit 1
}
[[ $(id -u) -eq 0 ]] || die "run it as root (it makes a chroot and network namespaces)"

scripts/install-deps.sh --package-test || die "installing the packaging tools failed"
scripts/package.sh || die "building the package failed"
deb=$(ls build-package/tesmor-printers_*.deb) || die "no package was built"
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $(basename "$deb") == "tesmor-printers_${version}_${arch}.deb" ]] && pass "file name $(basename "$deb")" ||
  fail "file name $(basename "$deb")"

work=$(mktemp -d)
cleanup() {
  rm -rf "$work" "$run"
}
trap cleanup EXIT

# --- The file list: exactly these files and links (folders aside).
app_id=com.tesmor.Printers
expected=(
  /etc/xdg/autostart/$app_id.desktop
  /usr/bin/tesmor-printers
  /usr/lib/tesmor-printers/Tesmor_Printers
  /usr/lib/tesmor-printers/libApp.so
  /usr/lib/udev/rules.d/70-tesmor-printers.rules
  /usr/share/applications/$app_id.desktop
  /usr/share/doc/tesmor-printers/changelog.gz
  /usr/share/doc/tesmor-printers/copyright
  /usr/share/doc/tesmor-printers/fonts/OFL-BricolageGrotesque.txt
  /usr/share/doc/tesmor-printers/fonts/OFL-PlusJakartaSans.txt
  /usr/share/doc/tesmor-printers/fonts/OFL-RobotoMono.txt
  /usr/share/icons/hicolor/scalable/apps/$app_id.svg
  /usr/share/man/man1/tesmor-printers.1.gz
  /usr/share/metainfo/$app_id.metainfo.xml
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }' | sort >"$work/files"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
if diff "$work/expected" "$work/files" >"$work/files.diff"; then
  pass "file list (${#expected[@]} files)"
else
  fail "file list differs (- expected, + in the package):"
  sed -n '3,$p' "$work/files.diff"
fi

dpkg-deb -x "$deb" "$work/root"
[[ $(readlink "$work/root/usr/bin/tesmor-printers") == ../lib/tesmor-printers/Tesmor_Printers ]] &&
  pass "/usr/bin/tesmor-printers links to the hub" || fail "/usr/bin/tesmor-printers is not the link to the hub"
runpath=$(readelf -d "$work/root/usr/lib/tesmor-printers/Tesmor_Printers" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ $runpath == /usr/lib/tesmor-printers ]] && pass "run path $runpath" || fail "run path '$runpath'"
rule="$work/root/usr/lib/udev/rules.d/70-tesmor-printers.rules"
grep -qxF 'SUBSYSTEM=="usbmisc", KERNEL=="lp[0-9]*", TAG+="uaccess"' "$rule" &&
  pass "udev rule gives the seat's user USB receipt printers" || fail "the udev rule lacks the uaccess line"
for size in "${sizes[@]}"; do
  file -b "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" |
    grep -q "^PNG image data, $size x $size," || fail "the ${size}x${size} icon is not a PNG of that size"
done
pass "icons checked"

# --- Dependency fields: the libraries found by dpkg-shlibdeps and the hand-listed run-time needs.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6network6 libqt6qml6 libqt6quick6 libqt6widgets6 \
  libqt6websockets6 libqt6httpserver6 libqcoro6core0 \
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript \
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts \
  qml6-module-qtquick-window fonts-material-design-icons-iconfont lsof net-tools procps libqt6sql6-sqlite; do
  sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qxF "$need" || fail "Depends lacks $need"
done
pass "dependency fields"

# --- The maintainer script: the udev rule applied to the printers plugged in already.
dpkg-deb -I "$deb" postinst >"$work/postinst" 2>&1 || fail "the package has no postinst"
grep -qF "udevadm control --reload-rules" "$work/postinst" &&
  grep -qF "udevadm trigger --subsystem-match=usbmisc --sysname-match='lp[0-9]*' --action=change" "$work/postinst" &&
  pass "postinst reloads the udev rules and applies them to the printer nodes" ||
  fail "postinst does not apply the udev rule to the printers plugged in"

# --- Desktop entries and metainfo.
desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" \
  "$work/root/etc/xdg/autostart/$app_id.desktop" && pass "desktop entries valid" || fail "desktop entries"
for locale in en es es_AR pt_BR fr; do
  grep -q "^Comment\[$locale\]=" "$work/root/usr/share/applications/$app_id.desktop" ||
    fail "no Comment[$locale] in the menu entry"
done
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream" 2>&1 ||
  { fail "metainfo is not valid"; cat "$work/appstream"; }

# --- lintian: errors fail, warnings are shown.
lintian --fail-on error --info "$deb" >"$work/lintian" 2>&1
lintian_status=$?
cat "$work/lintian"
[[ $lintian_status -eq 0 ]] && pass "lintian: no errors" || fail "lintian reports errors"

# --- A fresh Debian 12: install with apt, run, remove, purge.
if [[ ! -f $base/.ready ]]; then
  echo "making a fresh Debian 12 root in $base (log: /var/tmp/tesmor-package-debootstrap.log)"
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" >/var/tmp/tesmor-package-debootstrap.log 2>&1 ||
    die "debootstrap failed: see /var/tmp/tesmor-package-debootstrap.log"
  touch "$base/.ready"
fi
rm -rf "$run" && cp -a "$base" "$run" || die "copying the fresh root failed"
cp /etc/resolv.conf "$run/etc/resolv.conf"
# The same archive suites as this machine (updates and security too), and a site's own CA certificates.
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  cp /etc/apt/sources.list.d/debian.sources "$run/etc/apt/sources.list.d/" && rm -f "$run/etc/apt/sources.list"
fi
if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
  mkdir -p "$run/usr/local/share/ca-certificates" && cp /usr/local/share/ca-certificates/*.crt "$run/usr/local/share/ca-certificates/"
fi
cp "$deb" "$run/tmp/"

# Runs a command in the fresh root with /proc, /dev and /sys mounted; with -n first, in a private network
# namespace with loopback only.
in_root() {
  local options=() private_net=0
  if [[ $1 == -n ]]; then
    options=(-n) private_net=1
    shift
  fi
  unshare -m "${options[@]}" sh -c '
    run=$1 private_net=$2; shift 2
    mount -t proc proc "$run/proc" && mount --rbind /dev "$run/dev" && mount -t sysfs sys "$run/sys" &&
    { [ "$private_net" = 0 ] || ip link set lo up; } &&
    exec chroot "$run" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"' in_root "$run" "$private_net" "$@"
}

in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; die "apt-get update in the fresh root failed"; }
mkdir -p "$archives" && find "$archives" -name '*.deb' -exec cp {} "$run/var/cache/apt/archives/" \;
# udev as the postinst sees it where udev runs: its control socket, and a udevadm that notes its calls. The
# udevadm goes in /usr/sbin: apt runs dpkg, and so the maintainer scripts, with its own PATH (DPkg::Path,
# /usr/sbin:/usr/bin:/sbin:/bin), which leaves out /usr/local.
mkdir -p "$run/run/udev"
perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$!\n"' \
  "$run/run/udev/control" || die "cannot make the stand-in udev control socket"
printf '#!/bin/sh\necho "$*" >>/tmp/udevadm.calls\n' >"$run/usr/sbin/udevadm"
chmod 755 "$run/usr/sbin/udevadm"
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log"; die "apt could not install the package in the fresh root"; }
cp -u "$run"/var/cache/apt/archives/*.deb "$archives/" 2>/dev/null
pass "installed with apt in a fresh Debian 12 ($(in_root dpkg-query -W -f='${Version}' tesmor-printers))"
for f in "${expected[@]}"; do [[ -e $run$f || -L $run$f ]] || fail "not installed: $f"; done
printf '%s\n' "control --reload-rules" "trigger --subsystem-match=usbmisc --sysname-match=lp[0-9]* --action=change" \
  >"$work/udevadm.expected"
if diff "$work/udevadm.expected" "$run/tmp/udevadm.calls" >/dev/null 2>&1; then
  pass "postinst applied the udev rule to the printers plugged in"
else
  fail "postinst called udevadm otherwise than expected:"
  cat "$run/tmp/udevadm.calls" 2>/dev/null
fi
# Without udev (no control socket, as in a chroot) it leaves udevadm alone and succeeds.
rm -f "$run/run/udev/control" "$run/tmp/udevadm.calls"
if in_root /var/lib/dpkg/info/tesmor-printers.postinst configure && [[ ! -e $run/tmp/udevadm.calls ]]; then
  pass "postinst does nothing where udev does not run"
else
  fail "postinst called udevadm or failed where udev does not run"
fi
rm -f "$run/usr/sbin/udevadm"

# The installed hub, offscreen, in a private network namespace with loopback only; bounded by timeout.
hub_env=(XDG_RUNTIME_DIR=/tmp/runtime XDG_CONFIG_HOME=/tmp/config XDG_DATA_HOME=/tmp/data QT_QPA_PLATFORM=offscreen)
mkdir -m 700 "$run/tmp/runtime"
in_root -n sh -c "
  $(printf 'export %s; ' "${hub_env[@]}")
  timeout 60 tesmor-printers >/tmp/hub.log 2>&1 &
  hub=\$!
  for i in \$(seq 300); do grep -qxF '$hub_started' /tmp/hub.log && break; sleep 0.1; done
  timeout 10 tesmor-printers >/tmp/second.log 2>&1
  echo \$? >/tmp/second.status
  kill \$hub; wait \$hub"
cp "$run/tmp/hub.log" "$work/hub.log"
if grep -qxF "$hub_started" "$work/hub.log"; then
  pass "the installed hub reached \"$hub_started\""
else
  fail "the installed hub did not reach \"$hub_started\":"
  tail -40 "$work/hub.log"
fi
if grep -E "is not installed|module .* not found|Unable to load|CRITICAL ERROR|cannot open shared object" "$work/hub.log"; then
  fail "the installed hub lacks something it loads (lines above)"
else
  pass "no missing QML module, library or screen in the hub's log"
fi
# The parts that log and go on without what they need: the job journal (Qt's SQLite driver), USB printers
# (udev).
if grep -E "driver not loaded|Job journal unavailable|USB printers cannot be listed|udev monitor cannot be opened|could not be listed" "$work/hub.log"; then
  fail "a part of the installed hub did not load (lines above)"
else
  pass "the job journal and the USB printers loaded"
fi
journal=$(find "$run/tmp/data" -name jobs.sqlite 2>/dev/null | head -1)
[[ -n $journal && -s $journal ]] && pass "the job journal was written (${journal#"$run"})" ||
  fail "no job journal was written"
if [[ $(cat "$run/tmp/second.status") == 0 ]] &&
  grep -qxF "Tesmor Printers is already running: its window is shown." "$run/tmp/second.log"; then
  pass "a second start shows the running hub and ends"
else
  fail "a second start was not turned away: status $(cat "$run/tmp/second.status"), output:"
  cat "$run/tmp/second.log"
fi

# Remove: everything but the start-at-login entry (a configuration file) goes; purge takes that too.
in_root apt-get remove -y -qq tesmor-printers >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove failed"; }
left=()
for f in "${expected[@]}"; do [[ -e $run$f || -L $run$f ]] && left+=("$f"); done
[[ ${left[*]} == "/etc/xdg/autostart/$app_id.desktop" ]] && pass "removed: only the autostart entry stays" ||
  fail "after remove, left: ${left[*]}"
in_root apt-get purge -y -qq tesmor-printers >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge failed"; }
left=()
for f in "${expected[@]}"; do [[ -e $run$f || -L $run$f ]] && left+=("$f"); done
[[ -d $run/usr/lib/tesmor-printers || -d $run/usr/share/doc/tesmor-printers ]] && left+=("its folders")
((${#left[@]} == 0)) && pass "purged: no file of the package is left" || fail "after purge, left: ${left[*]}"

if ((failures)); then
  echo "package test: $failures check(s) failed"
  exit 1
fi
echo "package test: PASS"
