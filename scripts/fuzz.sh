#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each for SECONDS (default 60),
# starting from the seeds in fuzz/corpus/<target> and the dictionaries in fuzz/dict.
#   scripts/fuzz.sh [SECONDS]        FUZZ_JOBS=N runs N targets at once (default 1)
#   FUZZ_TARGETS="saved_state demo_list" scripts/fuzz.sh 30    runs only those
#   FUZZ_BUILD_JOBS=N builds with N jobs (default: the number of cores)
# New inputs go to build/fuzz/corpus/<target> (kept between runs); a crash, hang or leak is
# written to build/fuzz/findings/<target>/ and the script exits with 1. A finding, once fixed,
# goes to tests/regression/<target>/ so that ./test.sh replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
jobs="${FUZZ_JOBS:-1}"
all_targets=(wsdl_document wsdl_parts
    answer_connexion_patient answer_connexion_examen answer_rechercher_examens answer_connexion_medecin
    saved_state saved_state_restore settings_store demo_list server_request dicom_object http_head qido_json)
read -r -a targets <<< "${FUZZ_TARGETS:-${all_targets[*]}}"

# What the default build needs, then clang and its fuzzer and sanitizer run-times.
bash scripts/setup.sh
missing=()
for p in clang-14 libclang-rt-14-dev; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "fuzz: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The preset names clang++; the clang-14 package alone installs it as clang++-14.
compiler=()
command -v clang++ > /dev/null || compiler=(-DCMAKE_CXX_COMPILER=clang++-14)
cmake --preset fuzz "${compiler[@]}" > /dev/null
mkdir -p build/fuzz
if ! cmake --build --preset fuzz --target fuzz_all -j "${FUZZ_BUILD_JOBS:-$(nproc)}" > build/fuzz/build.log 2>&1; then
    tail -40 build/fuzz/build.log >&2
    exit 2
fi

bin=build/fuzz/bin
work=build/fuzz/corpus
findings=build/fuzz/findings
mkdir -p "$work" "$findings"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0}"

dict_for() {
    case "$1" in
        saved_state | saved_state_restore | settings_store | demo_list | qido_json) echo fuzz/dict/json.dict ;;
        http_head) echo fuzz/dict/http.dict ;;
        dicom_object) echo fuzz/dict/dicom.dict ;;
        *) echo fuzz/dict/xml_soap.dict ;;
    esac
}

run_one() {
    local t="$1"
    mkdir -p "$work/$t" "$findings/$t"
    local log="$findings/$t.log"
    # The inputs that once broke a target are read at the start with the seeds, so they are
    # replayed under these sanitizers too.
    local seeds=("fuzz/corpus/$t")
    if [ -d "tests/regression/$t" ]; then
        seeds+=("tests/regression/$t")
    fi
    # -timeout: one input taking more than 10 s is a hang; -rss_limit_mb: an input that makes a
    # parser hold more than 2 GiB is a finding too. DICOM inputs may grow to thousands of nested
    # sequences (36 bytes a level), past the length of the largest seed.
    local extra=()
    if [ "$t" = dicom_object ]; then
        extra=(-max_len=400000)
    fi
    if "$bin/fuzz_$t" "$work/$t" "${seeds[@]}" -dict="$(dict_for "$t")" "${extra[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$t/" > "$log" 2>&1; then
        status=ok
    else
        status=FINDING
    fi
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    printf '%-28s %-8s executions=%s\n' "$t" "$status" "${runs:-?}" | tee "$findings/$t.result"
}

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${jobs} at a time"
running=0
for t in "${targets[@]}"; do
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

failed=0
for t in "${targets[@]}"; do
    if grep -q FINDING "$findings/$t.result"; then
        failed=1
        echo "fuzz: $t found something, see $findings/$t.log and $findings/$t/" >&2
        grep -v '^INFO\|^#[0-9]' "$findings/$t.log" | tail -25 >&2
    fi
done
exit "$failed"
