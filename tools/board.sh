#!/usr/bin/env bash
# Sets up, builds and starts the andon board, or builds and runs every test.
#   bash tools/board.sh demo   install what is missing, build, start a demo board
#                              in build/demo/ with signals from the emulator
#   bash tools/board.sh run    install what is missing, build, start the board
#   bash tools/board.sh test   install what is missing, build, run all tests
#   bash tools/board.sh fuzz [SECONDS] [HARNESS...]
#                              build the fuzzers, run each SECONDS (default 30)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# qt6-websockets-dev: Debian's HTTP server package needs it for its CMake files
# without depending on it.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev
          qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev libmosquitto-dev libsqlite3-dev
          libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation)
# Only the test and fuzz commands: the fuzzers are built with clang's
# libFuzzer; chromium looks at the web wall as a browser does; the MQTT tests
# run a real mosquitto broker; promtool (in prometheus) checks the shipped
# alerting rules and a real board's metrics; Debian's Python checks real
# answers against the JSON Schemas and the OpenAPI file; clang-format checks
# that the sources follow .clang-format.
test_packages=(clang clang-format libclang-rt-14-dev chromium mosquitto prometheus python3-jsonschema
               python3-yaml)

install_missing() { # extra packages...
    local missing=()
    for p in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The test and fuzz builds fail on any compiler warning (ANDON_WERROR); run and
# demo do not, so that a newer compiler's new warnings never stop a board.
configure() { # dir, extra cmake args...
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

jobs=$(nproc 2>/dev/null || echo 2)

fuzzers=(fuzz_frame_assembler fuzz_config_file fuzz_counters_file fuzz_shift_file fuzz_ini fuzz_cp1250
         fuzz_renderer)

# Builds the libFuzzer harnesses (clang, ASan + UBSan) in ANDON_FUZZ_BUILD
# (default build-fuzz) and runs each for `seconds` on a copy of its corpus
# fuzz/corpus/<harness>/, so the repository's corpus stays as it is. Fails on
# any crash, sanitizer report, broken check, leak or hang (10 s per input);
# the input that did it is left in <build>/findings/<harness>/.
fuzz_pass() { # seconds, harnesses (default: all)...
    local seconds="$1"; shift
    local names=("$@")
    [ ${#names[@]} -eq 0 ] && names=("${fuzzers[@]}")
    local dir="${ANDON_FUZZ_BUILD:-build-fuzz}"
    configure "$dir" -DCMAKE_CXX_COMPILER=clang++ -DANDON_FUZZ=ON -DANDON_BUILD_TESTS=OFF -DANDON_BUILD_BENCH=OFF \
              -DANDON_WERROR=ON
    cmake --build "$dir" --target "${names[@]}" -j "$jobs"
    local failed=() name
    for name in "${names[@]}"; do
        local corpus="$dir/corpus/$name" found="$dir/findings/$name" log="$dir/$name.log"
        rm -rf "$corpus"
        mkdir -p "$corpus" "$found"
        cp fuzz/corpus/"${name#fuzz_}"/* "$corpus/"
        if env QT_QPA_PLATFORM=offscreen \
               ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
               LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0" \
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
               "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
               -print_final_stats=1 -artifact_prefix="$found/" "$corpus" >"$log" 2>&1; then
            local runs rate cov
            runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
            rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
            cov=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
            printf '%-22s %9s runs  %6s/s  %s  no findings\n' "$name" "$runs" "$rate" "$cov"
        else
            failed+=("$name")
            tail -n 60 "$log"
            echo "$name FAILED: log $log, input in $found/" >&2
        fi
    done
    [ ${#failed[@]} -eq 0 ] || { echo "fuzzing found faults in: ${failed[*]}" >&2; return 1; }
}

need_display() { # what was built, for the message
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "The board is a full-screen window and needs a display (DISPLAY or WAYLAND_DISPLAY)." >&2
        echo "Built: $1" >&2
        exit 1
    fi
}

case "${1:-}" in
run)
    install_missing
    configure build -DANDON_BUILD_TESTS=OFF -DANDON_BUILD_BENCH=OFF -DANDON_WERROR=OFF
    cmake --build build --target andon-board -j "$jobs"
    need_display build/app/andon-board
    exec build/app/andon-board
    ;;
demo)
    install_missing
    configure build -DANDON_BUILD_TESTS=OFF -DANDON_BUILD_BENCH=OFF -DANDON_WERROR=OFF
    cmake --build build --target andon-board andon-concentrator-emu andon-demo-setup -j "$jobs"
    need_display "build/app/andon-board, build/tools/andon-concentrator-emu, build/tools/andon-demo-setup"

    # The demo board keeps its files in build/demo/, its own program folder;
    # build/app/ is left alone. Its configuration is written on the first
    # start only, so changes made on the demo board stay.
    demo="$here/build/demo"
    mkdir -p "$demo"
    cp -f build/app/andon-board "$demo/andon-board"
    link="$demo/concentrator"
    rm -f "$link"
    build/tools/andon-demo-setup "$demo" --device "$link"

    # The emulator plays demo.script on a pseudo-terminal, over and over, and
    # goes when the board does.
    build/tools/andon-concentrator-emu --link "$link" --script "$demo/demo.script" \
        >/dev/null 2>"$demo/emulator.log" &
    emu=$!
    trap 'kill "$emu" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        if [ -e "$link" ] || ! kill -0 "$emu" 2>/dev/null; then break; fi
        sleep 0.1
    done
    args=()
    if [ -e "$link" ]; then
        echo "Demo: the board in build/demo/, its signals from the emulator on $(readlink "$link")."
    else
        echo "No pseudo-terminal for the emulator (see build/demo/emulator.log):" \
             "the demo runs on the board's simulator." >&2
        kill "$emu" 2>/dev/null || true
        build/tools/andon-demo-setup "$demo"
        args=(--demo-togglers)
    fi
    started=$SECONDS
    "$demo/andon-board" "${args[@]}"
    if [ $((SECONDS - started)) -lt 3 ]; then
        echo "The demo board ended at once: only one board runs at a time; is another one open?" >&2
    fi
    ;;
test)
    install_missing "${test_packages[@]}"
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/tsan.supp"

    echo "== build and test"
    configure build -DANDON_BUILD_TESTS=ON -DANDON_BUILD_BENCH=ON -DANDON_WERROR=ON
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs"

    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    configure build-asan -DANDON_SANITIZE=address -DANDON_BUILD_TESTS=ON -DANDON_BUILD_BENCH=OFF -DANDON_WERROR=ON
    cmake --build build-asan -j "$jobs"
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

    echo "== ThreadSanitizer (threaded tests)"
    configure build-tsan -DANDON_SANITIZE=thread -DANDON_BUILD_TESTS=ON -DANDON_BUILD_BENCH=OFF -DANDON_WERROR=ON
    cmake --build build-tsan --target threaded_tests -j "$jobs"
    ctest --test-dir build-tsan --output-on-failure -L threaded --no-tests=error

    echo "== Fuzzing (libFuzzer, ASan+UBSan), 30 s per harness"
    fuzz_pass 30
    ;;
fuzz)
    install_missing "${test_packages[@]}"
    shift
    fuzz_pass "${1:-30}" "${@:2}"
    ;;
*)
    echo "usage: bash tools/board.sh demo|run|test|fuzz [SECONDS] [HARNESS...]" >&2
    exit 2
    ;;
esac
