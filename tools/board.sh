#!/usr/bin/env bash
# Sets up, builds and starts the andon board, or builds and runs every test.
#   bash tools/board.sh run    install what is missing, build, start the board
#   bash tools/board.sh test   install what is missing, build, run all tests
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

packages=(g++ cmake ninja-build pkg-config qt6-base-dev libqt6serialport6-dev
          qt6-svg-dev libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure() { # dir, extra cmake args...
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
run)
    install_missing
    configure build -DANDON_BUILD_TESTS=OFF -DANDON_BUILD_BENCH=OFF
    cmake --build build --target andon-board -j "$jobs"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "The board is a full-screen window and needs a display (DISPLAY or WAYLAND_DISPLAY)." >&2
        echo "Built: build/app/andon-board" >&2
        exit 1
    fi
    exec build/app/andon-board
    ;;
test)
    install_missing
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/tsan.supp"

    echo "== build and test"
    configure build -DANDON_BUILD_TESTS=ON -DANDON_BUILD_BENCH=ON
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs"

    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    configure build-asan -DANDON_SANITIZE=address -DANDON_BUILD_TESTS=ON -DANDON_BUILD_BENCH=OFF
    cmake --build build-asan -j "$jobs"
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

    echo "== ThreadSanitizer (threaded tests)"
    configure build-tsan -DANDON_SANITIZE=thread -DANDON_BUILD_TESTS=ON -DANDON_BUILD_BENCH=OFF
    cmake --build build-tsan --target threaded_tests -j "$jobs"
    ctest --test-dir build-tsan --output-on-failure -L threaded --no-tests=error
    ;;
*)
    echo "usage: bash tools/board.sh run|test" >&2
    exit 2
    ;;
esac
