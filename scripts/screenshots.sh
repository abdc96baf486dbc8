#!/bin/sh
# Pictures of every page of the main menu and of both wizards, at scale 1 and 1.5,
# drawn by the X platform under Xvfb, for looking at after a change of the windows.
# Each page is reached by tst_wizardlook the way a user reaches it (which also fails
# when a text is cut); the program itself is then started once per scale for a
# picture of the whole screen and the window title as the X server has it.
#
#   scripts/screenshots.sh [output folder]      (default /tmp/qvzip-screenshots)
#   scripts/screenshots.sh --readme             the README's pictures, into docs/screenshots/
#
# --readme keeps the pictures of the menu and of each wizard's main pages at scale 1
# (the window at its first size) in docs/screenshots/, where README.md shows them.
# BUILD_DIR names the build folder (default build/), XVFB_DISPLAY the display (:97).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
readme=
if [ "${1:-}" = --readme ]; then
    readme=$root/docs/screenshots
    shift
fi
out=${1:-/tmp/qvzip-screenshots}
display=${XVFB_DISPLAY:-:97}

for tool in Xvfb import; do
    command -v "$tool" >/dev/null 2>&1 || { echo "screenshots.sh needs $tool (apt-get install xvfb imagemagick)" >&2; exit 1; }
done
ninja -C "$build" -j2 tst_wizardlook qvzip

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1

status=0
for scale in 1 1.5; do
    dir=$out/scale-$scale
    mkdir -p "$dir"
    echo "== scale $scale: $dir"
    DISPLAY=$display QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale QVZIP_SCREENSHOT_DIR=$dir \
        "$build/bin/tst_wizardlook" -silent || status=1

    home=$(mktemp -d)
    HOME=$home DISPLAY=$display QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$build/bin/qvzip" &
    app=$!
    sleep 3
    # Xvfb's pointer rests in the middle of the screen, on the centred window: moved
    # off it, no button is drawn as hovered (which would look like a raised frame).
    DISPLAY=$display xdotool mousemove 0 0 sleep 0.5
    DISPLAY=$display import -window root "$dir/screen.png"
    for window in $(DISPLAY=$display xdotool search --pid "$app" --onlyvisible --name . 2>/dev/null); do
        DISPLAY=$display xprop -id "$window" _NET_WM_NAME
    done | tee "$dir/titles.txt"
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=
    rm -rf "$home"
done
ls "$out"/scale-*/
if [ -n "$readme" ] && [ $status -eq 0 ]; then
    mkdir -p "$readme"
    for page in menu find zip1 zip2-files zip3 zip5 unzip1 unzip2 unzip4; do
        cp "$out/scale-1/$page.png" "$readme/$page.png"
    done
    echo "README pictures: $readme"
fi
exit $status
