#!/usr/bin/env bash
# Installs what is missing, builds qvzip and runs the whole test suite headless,
# runs the engine's and the network layer's tests again under ASan and UBSan, then
# runs each fuzz target briefly. QVZIP_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh

jobs=$(nproc)
# The tests mostly wait on their loopback servers, so on a small machine twice as
# many run side by side as there are cores.
test_jobs=$(( jobs < 8 ? jobs * 2 : jobs ))
build=${QVZIP_BUILD_DIR:-build}
# Three builds of the same sources: the compiler cache keeps a rerun from
# compiling unchanged files again, also from a fresh clone in another folder
# (paths are hashed relative to the checkout).
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Line tables only (-g1): failures and sanitizer reports still name file and line,
# while compiling and linking take about a quarter less than with full debug info.
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVZIP_BUILD_TESTS=ON \
      "${lines_only[@]}" "${launcher[@]}"
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$test_jobs" --timeout 600

# The engine's unit and library tests, and the network layer's parsers, MIME writer
# and clients, once more under AddressSanitizer and UndefinedBehaviorSanitizer (gcc):
# only those programs and the two libraries they load, unoptimised since that builds
# fastest. The clients' tests talk to the same loopback servers as above (dnsmasq,
# aiosmtpd, dovecot, pyftpdlib, sshd), which are not instrumented. Leaks are looked for;
# any finding stops the suite.
sanitize="$build-sanitize"
net_programs=(tst_dnsmessage tst_smtpreply tst_ftpreply tst_mimewriter
              tst_clientconnection tst_dnsquery tst_smtpclient tst_pop3client
              tst_ftpclient tst_ftpbreakoff tst_ftpclientlisting tst_ftphandlers tst_sftpclient)
cmake -S . -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DQVZIP_SANITIZE=ON -DQVZIP_BUILD_FUZZERS=OFF -DQVZIP_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build "$sanitize" -j "$jobs" --target engine_unit_tests engine_lib_tests zipdll unzdll \
      "${net_programs[@]}"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The clients' tests mostly wait on their servers, so they run side by side with the
# engine's, as above.
echo "sanitized engine_unit_tests engine_lib_tests ${net_programs[*]}"
ctest --test-dir "$sanitize" --output-on-failure --no-tests=error -j "$test_jobs" --timeout 600 \
      -R "^(engine_unit_tests|engine_lib_tests|net_($(IFS='|'; echo "${net_programs[*]}")))\$"
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

# Fuzz targets: built with clang's libFuzzer in one build, then run side by side,
# as many at a time as there are cores, each for a short while.
if command -v clang++ >/dev/null 2>&1; then
  fuzz="$build-fuzz"
  cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${lines_only[@]}" \
        -DQVZIP_BUILD_FUZZERS=ON -DQVZIP_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
  # The fuzz programs themselves, not the helper targets named after them.
  targets=$(ninja -C "$fuzz" -t targets all \
            | sed -n 's/^bin\/\(fuzz_[A-Za-z0-9_]*\): CXX_EXECUTABLE_LINKER.*/\1/p' | sort -u)
  # shellcheck disable=SC2086
  cmake --build "$fuzz" -j "$jobs" --target $targets
  logs=$(mktemp -d)
  fuzz_one() {
    local target=$1 corpus
    corpus=$(mktemp -d)
    [ -d "$fuzz/seeds/$target" ] && cp -r "$fuzz/seeds/$target"/. "$corpus"/
    "$fuzz/bin/$target" -max_total_time="${QVZIP_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" >"$logs/$target.log" 2>&1
    local status=$?
    rm -rf "$corpus"
    return $status
  }
  export -f fuzz_one
  export fuzz logs
  failed=0
  printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}' || failed=1
  for target in $targets; do
    echo "fuzzed $target"
    if [ "$failed" -eq 1 ] && grep -qE 'ERROR|runtime error|deadly signal|Timeout|out-of-memory' "$logs/$target.log"; then
      cat "$logs/$target.log"
    else
      tail -n 5 "$logs/$target.log"
    fi
  done
  rm -rf "$logs"
  [ "$failed" -eq 0 ] || { echo "a fuzz target failed"; exit 1; }
fi
echo "all tests passed"
