#!/usr/bin/env bash
# The Debian package: made by cpack from this build, unpacked into a scratch
# root, checked for every file the desktop and the shell look for (and for
# everything `cmake --install` lays down), its control data, stripped and
# hardened binaries, changelog, desktop file, metainfo and manual pages
# validated, and lintian's verdict.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

version=$("$build/tool/quenlo-tool" --version | sed -n 's/^quenlo-tool //p')
arch=$(dpkg --print-architecture)
deb=$work/out/quenlo_${version}_${arch}.deb
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
    exit 1
fi
[[ -f $deb ]] || { ls "$work/out"; fail "no $(basename "$deb")"; exit 1; }

# Control data: name, version, dependencies from dpkg-shlibdeps.
control=$(dpkg-deb -f "$deb")
grep -qx "Package: quenlo" <<<"$control" || fail "package name: $control"
grep -qx "Version: $version" <<<"$control" || fail "version: $control"
depends=$(dpkg-deb -f "$deb" Depends)
# Debian 13 names some of them with "t64" (the 64-bit time_t rebuild).
for library in libc6 libqt6widgets6 libsdl2-2.0-0 libturbojpeg0 libpng16-16 libsamplerate0; do
    grep -qE "(^|[ ,])$library(t64)?([ ,(]|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# The web exports' encoders and muxers are GStreamer plugins, not libraries
# that shlibdeps sees.
recommends=$(dpkg-deb -f "$deb" Recommends)
for plugins in gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
    grep -q "\b$plugins\b" <<<"$recommends" || fail "Recommends lacks $plugins: $recommends"
done
grep -q "\bgstreamer1.0-plugins-ugly\b" <<<"$(dpkg-deb -f "$deb" Suggests)" || fail "Suggests lacks gstreamer1.0-plugins-ugly"

root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
for file in bin/quenlo bin/quenlo-tool \
    share/applications/quenlo.desktop share/mime/packages/quenlo.xml \
    share/metainfo/org.quenlo.Quenlo.metainfo.xml share/icons/hicolor/scalable/apps/quenlo.svg \
    share/man/man1/quenlo.1.gz share/man/man1/quenlo-tool.1.gz \
    share/bash-completion/completions/quenlo-tool share/doc/quenlo/copyright share/doc/quenlo/changelog.gz \
    share/thumbnailers/quenlo.thumbnailer; do
    [[ -f $usr/$file ]] || fail "missing /usr/$file"
done
for size in 16 32 48 64 128 256; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/quenlo.png
    file -b "$icon" | grep -q "PNG image data, $size x $size," || fail "icon $size: $(file -b "$icon")"
done
cmp -s "$usr/share/doc/quenlo/copyright" "$source/LICENSE" || fail "copyright is not the licence"
# The GStreamer plugin where the distribution's GStreamer looks, and it loads.
plugin=$(find "$usr/lib" -path '*/gstreamer-1.0/libgstquenlo.so')
[[ -n $plugin ]] || fail "missing /usr/lib/<arch>/gstreamer-1.0/libgstquenlo.so"
GST_REGISTRY=$work/registry.bin GST_PLUGIN_PATH=$(dirname "$plugin") gst-inspect-1.0 quenlodemux >/dev/null ||
    fail "the packaged plugin does not load"
# Its licence in GStreamer's words, and where it comes from.
inspect=$(GST_REGISTRY=$work/registry.bin GST_PLUGIN_PATH=$(dirname "$plugin") gst-inspect-1.0 quenlo)
grep -qE '^ *License +MIT/X11$' <<<"$inspect" || fail "the plugin's licence is not MIT/X11: $inspect"
grep -qE '^ *Origin URL +https?://' <<<"$inspect" || fail "the plugin names no origin URL: $inspect"

# Everything the install rules lay down is in the package, nothing else.
cmake --install "$build" --prefix "$work/install" >/dev/null || fail "cmake --install"
diff <(cd "$work/install" && find . -type f | sort) <(cd "$usr" && find . -type f | sort) ||
    fail "the package's files differ from the install's"

for binary in "$usr"/bin/* $(find "$usr/lib" -name '*.so' 2>/dev/null); do
    description=$(file -b "$binary")
    [[ $description == *", stripped"* ]] || fail "not stripped: $binary: $description"
done
[[ $("$usr/bin/quenlo-tool" --version) == "quenlo-tool $version" ]] || fail "the packaged tool does not run"
# The hardening Debian asks for: stack protection, checked libc calls,
# read-only relocations bound at start. (hardening-check's other checks
# differ between its versions and are not asked for.)
for binary in "$usr/bin/quenlo" "$usr/bin/quenlo-tool" "$plugin"; do
    report=$(hardening-check "$binary" 2>&1)
    missing=()
    for check in "Stack protected" "Fortify Source functions" "Read-only relocations" "Immediate binding"; do
        grep -q "^ $check: yes" <<<"$report" || missing+=("$check")
    done
    [[ ${#missing[@]} -eq 0 ]] || fail "$(basename "$binary") is not hardened: $(IFS=,; echo "${missing[*]}")"
done

# The changelog, newest first, starts at this version, compressed as lintian wants.
[[ $(zcat "$usr/share/doc/quenlo/changelog.gz" | head -n 1) == "quenlo ($version) "* ]] ||
    fail "the changelog does not start at $version: $(zcat "$usr/share/doc/quenlo/changelog.gz" | head -n 1)"

# lintian: no error and no warning, even pedantic. Its informational tags are
# shown for the reader (which are kept and why: docs/developing.md).
lintian --pedantic --info "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
grep -E '^[EWIP]: ' "$work/lintian.log"
if grep -qE '^[EW]: ' "$work/lintian.log"; then
    fail "lintian reports errors or warnings"
elif [[ $lintian_status -ne 0 ]]; then
    cat "$work/lintian.log"
    fail "lintian did not run (exit code $lintian_status)"
fi

desktop-file-validate "$usr/share/applications/quenlo.desktop" || fail "desktop-file-validate"
grep -q '^Keywords=' "$usr/share/applications/quenlo.desktop" || fail "desktop file has no Keywords"
appstreamcli validate --no-net "$usr/share/metainfo/org.quenlo.Quenlo.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli validate"; }
for page in quenlo quenlo-tool; do
    text=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>"$work/man.log")
    [[ -s $work/man.log ]] && { cat "$work/man.log"; fail "man warns on $page(1)"; }
    grep -q "^NAME" <<<"$text" || fail "$page(1) renders no NAME"
done
exit $failed
