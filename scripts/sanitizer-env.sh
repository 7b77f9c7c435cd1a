# Sourced by the scripts that run the checked build (build-asan): how the sanitizers report.
# Every report ends the process (halt_on_error) and also goes to a file under $1, so that a report from
# a child process whose exit status nobody checks (a hub started by a Node peer) still fails the run.
# Leaks of Qt's and fontconfig's own one-time allocations are suppressed in lsan-suppressions.txt; those
# patterns name Qt's frames, which only the slow unwinder finds in Debian's Qt (built without frame
# pointers): fast_unwind_on_malloc=0.
sanitizer_reports=$1
mkdir -p "$sanitizer_reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0:log_path=$sanitizer_reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$sanitizer_reports/ubsan"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan-suppressions.txt:print_suppressions=0"
# That slow unwinder deadlocks against Mesa's llvmpipe: the JIT registers its code's unwind tables, libgcc
# allocates while it holds its unwinder lock, and the unwinder run for that allocation waits on the same lock.
# The hub under Xvfb (tray_host) froze on the first frame it drew. Qt Quick's software renderer draws without
# OpenGL, so nothing is compiled at run time; the tests on the offscreen platform draw with it anyway.
export QT_QUICK_BACKEND=software
