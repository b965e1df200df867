#!/usr/bin/env bash
# Sets up, builds and starts the andon board, or builds and runs every test.
#   bash tools/board.sh demo   install what is missing, build, start a demo board
#                              in build/demo/ with signals from the emulator
#   bash tools/board.sh demo --modbus
#                              the same, its inputs read over Modbus TCP from
#                              the Modbus emulator
#   bash tools/board.sh run    install what is missing, build, start the board
#   bash tools/board.sh plant [--config FILE]
#                              install what is missing, build, start andon-plant, the
#                              plant view (build/plantview/andon-plant.ini by default)
#   bash tools/board.sh test   install what is missing, build, run all tests
#   bash tools/board.sh fuzz [SECONDS] [HARNESS...]
#                              build the fuzzers, run each SECONDS (default 30)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# qt6-websockets-dev: Debian's HTTP server package needs it for its CMake files
# without depending on it.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev qt6-serialbus-dev
          qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev libmosquitto-dev libsqlite3-dev
          libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation)
# Only the test and fuzz commands: the fuzzers are built with clang's
# libFuzzer; chromium looks at the web wall as a browser does; the MQTT tests
# run a real mosquitto broker; promtool (in prometheus) checks the shipped
# alerting rules and a real board's metrics; Debian's Python checks real
# answers against the JSON Schemas and the OpenAPI file, and its pymodbus is
# the Modbus link's independent server; clang-format checks that the sources
# follow .clang-format; poppler-utils turns the shift report PDF into text and
# pictures.
test_packages=(clang clang-format libclang-rt-14-dev chromium mosquitto prometheus poppler-utils python3-jsonschema
               python3-yaml python3-pymodbus)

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
fuzz_one() { # dir, harness, seconds: fuzzes one harness; its log and exit status stay in dir
    local dir="$1" name="$2" seconds="$3"
    local corpus="$dir/corpus/$name" found="$dir/findings/$name" log="$dir/$name.log"
    rm -rf "$corpus"
    mkdir -p "$corpus" "$found"
    cp fuzz/corpus/"${name#fuzz_}"/* "$corpus/"
    local status=0
    env QT_QPA_PLATFORM=offscreen \
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
        LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$found/" "$corpus" >"$log" 2>&1 || status=$?
    echo "$status" >"$dir/$name.status"
}

fuzz_pass() { # seconds, harnesses (default: all)...
    local seconds="$1"; shift
    local names=("$@")
    [ ${#names[@]} -eq 0 ] && names=("${fuzzers[@]}")
    local dir="${ANDON_FUZZ_BUILD:-build-fuzz}"
    configure "$dir" -DCMAKE_CXX_COMPILER=clang++ -DANDON_FUZZ=ON -DANDON_BUILD_TESTS=OFF -DANDON_BUILD_BENCH=OFF \
              -DANDON_WERROR=ON
    cmake --build "$dir" --target "${names[@]}" -j "$jobs"
    # One harness per core at a time: each runs its full time, the pass takes less.
    local name
    for name in "${names[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
        fuzz_one "$dir" "$name" "$seconds" &
    done
    wait
    local failed=()
    for name in "${names[@]}"; do
        local log="$dir/$name.log" found="$dir/findings/$name"
        if [ "$(cat "$dir/$name.status" 2>/dev/null)" = 0 ]; then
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
    cmake --build build --target andon-board andon-concentrator-emu andon-modbus-emu andon-demo-setup -j "$jobs"
    need_display "build/app/andon-board, build/tools/andon-concentrator-emu, build/tools/andon-demo-setup"

    # The demo board keeps its files in build/demo/, its own program folder;
    # build/app/ is left alone. Its configuration is written on the first
    # start only, so changes made on the demo board stay.
    demo="$here/build/demo"
    mkdir -p "$demo"
    cp -f build/app/andon-board "$demo/andon-board"
    args=()
    if [ "${2:-}" = "--modbus" ]; then
        # The Modbus emulator plays demo.script on a local TCP port of its
        # choosing and says which on its first line; it goes when the board does.
        build/tools/andon-demo-setup "$demo"
        coproc modbus_emu { exec build/tools/andon-modbus-emu --port 0 --script "$demo/demo.script" 2>"$demo/emulator.log"; }
        emu=$modbus_emu_PID
        trap 'kill "$emu" 2>/dev/null || true' EXIT
        endpoint=""
        if read -r -t 5 first <&"${modbus_emu[0]}"; then endpoint="${first#listening: }"; fi
        if [ -n "$endpoint" ]; then
            # Its replies are of no interest once it runs; read on so it never
            # blocks (a background job needs its own copy of the coprocess's end).
            exec {emu_out}<&"${modbus_emu[0]}"
            cat <&"$emu_out" >/dev/null &
            build/tools/andon-demo-setup "$demo" --modbus "$endpoint"
            echo "Demo: the board in build/demo/, its inputs over Modbus TCP from the emulator on $endpoint."
        else
            echo "The Modbus emulator did not start (see build/demo/emulator.log):" \
                 "the demo runs on the board's simulator." >&2
            kill "$emu" 2>/dev/null || true
            args=(--demo-togglers)
        fi
    else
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
        if [ -e "$link" ]; then
            echo "Demo: the board in build/demo/, its signals from the emulator on $(readlink "$link")."
        else
            echo "No pseudo-terminal for the emulator (see build/demo/emulator.log):" \
                 "the demo runs on the board's simulator." >&2
            kill "$emu" 2>/dev/null || true
            build/tools/andon-demo-setup "$demo"
            args=(--demo-togglers)
        fi
    fi
    started=$SECONDS
    "$demo/andon-board" "${args[@]}"
    if [ $((SECONDS - started)) -lt 3 ]; then
        echo "The demo board ended at once: only one board runs at a time; is another one open?" >&2
    fi
    ;;
plant)
    install_missing
    configure build -DANDON_BUILD_TESTS=OFF -DANDON_BUILD_BENCH=OFF -DANDON_WERROR=OFF
    cmake --build build --target andon-plant -j "$jobs"
    shift
    if [ $# -eq 0 ] && [ ! -e build/plantview/andon-plant.ini ]; then
        echo "andon-plant needs build/plantview/andon-plant.ini ([mqtt] host=, root=; [http] listen=)" \
             "or --config FILE; see the README, \"A plant of many boards\"." >&2
        exit 1
    fi
    exec build/plantview/andon-plant "$@"
    ;;
test)
    install_missing "${test_packages[@]}"
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/tsan.supp"

    # Line tables only: names and lines in every stack trace and sanitizer
    # report, at a quarter less compile time than full debug information.
    lines=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

    echo "== build and test"
    configure build -DANDON_BUILD_TESTS=ON -DANDON_BUILD_BENCH=ON -DANDON_WERROR=ON "${lines[@]}"
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs"

    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    configure build-asan -DANDON_SANITIZE=address -DANDON_BUILD_TESTS=ON -DANDON_BUILD_BENCH=OFF -DANDON_WERROR=ON "${lines[@]}"
    cmake --build build-asan -j "$jobs"
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

    echo "== ThreadSanitizer (threaded tests)"
    configure build-tsan -DANDON_SANITIZE=thread -DANDON_BUILD_TESTS=ON -DANDON_BUILD_BENCH=OFF -DANDON_WERROR=ON "${lines[@]}"
    cmake --build build-tsan --target threaded_tests -j "$jobs"
    ctest --test-dir build-tsan --output-on-failure -L threaded --no-tests=error -j "$jobs"

    echo "== Fuzzing (libFuzzer, ASan+UBSan), 30 s per harness"
    fuzz_pass 30
    ;;
fuzz)
    install_missing "${test_packages[@]}"
    shift
    fuzz_pass "${1:-30}" "${@:2}"
    ;;
*)
    echo "usage: bash tools/board.sh demo [--modbus]|run|plant [--config FILE]|test|fuzz [SECONDS] [HARNESS...]" >&2
    exit 2
    ;;
esac
