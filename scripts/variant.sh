# Sourced by scripts/test and scripts/stress: the build variant named by the
# first argument (none, --asan or --tsan) and the sanitizers' run-time options.
#   sets: variant, sanitizer, build; exports the *SAN_OPTIONS
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
variant=plain sanitizer=""
case "${1:-}" in
  --asan) variant=asan sanitizer=address ;;
  --tsan) variant=tsan sanitizer=thread ;;
esac
build="$root/build/$variant"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"

build_variant() {
  "$root/scripts/deps"
  "$root/scripts/build" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOS_SANITIZER="$sanitizer"
}
