#!/usr/bin/env bash
# Runs the desktop test on a virtual X display with a tray host, on a temporary HOME and
# engine home. Usage: run-desktop-test.sh TEST_PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export COGWRIGHT_HOME=$work/engine-home
# The parts folder is the engine's own setting here, so the app can change it.
unset COGWRIGHT_SERVICE COGWRIGHT_SITE COGWRIGHT_OUT
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Chromium's sandbox cannot start as root; WebGL under Xvfb needs the GPU block list off.
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist
export QT_QPA_PLATFORM=xcb
# Qt's own file dialogs, which the test answers, whatever desktop the machine has.
unset QT_QPA_PLATFORMTHEME

xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  trayer --edge top --align right --widthtype pixel --width 200 --height 24 &
  export TRAY_PID=$!
  trap "kill $TRAY_PID 2>/dev/null" EXIT
  "$0"
' "$program"
