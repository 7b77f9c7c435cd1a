# Checked builds, each in its own build folder (see README, "Checked builds"):
#   TESMOR_SANITIZE=ON       AddressSanitizer + UndefinedBehaviorSanitizer on every target; the first report
#                            ends the process (no recovery), leaks included.
#   TESMOR_BUILD_FUZZERS=ON  libFuzzer targets under fuzz/ (clang only); every other target gets the fuzzer's
#                            coverage instrumentation so the parsers the targets call are seen by it.
option(TESMOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TESMOR_BUILD_FUZZERS "Build the libFuzzer targets under fuzz/ (clang only)" OFF)

if(TESMOR_SANITIZE OR TESMOR_BUILD_FUZZERS)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TESMOR_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TESMOR_BUILD_FUZZERS needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Clang 14 cannot assemble its function-type check (-fsanitize=function, part of "undefined") together
  # with the fuzzer's coverage ("Cannot represent a difference across sections"): that one check is left out.
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize=function)
endif()

# Boost.Stacktrace's backtrace back end includes <backtrace.h>, which only GCC's private include folder
# holds. Clang gets that one header through a folder of its own: the rest of GCC's folder would shadow
# clang's built-in headers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  execute_process(COMMAND gcc -print-file-name=include/backtrace.h
                  OUTPUT_VARIABLE _gcc_backtrace_header OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(EXISTS ${_gcc_backtrace_header})
    set(_backtrace_dir ${CMAKE_BINARY_DIR}/gcc-backtrace)
    file(MAKE_DIRECTORY ${_backtrace_dir})
    file(CREATE_LINK ${_gcc_backtrace_header} ${_backtrace_dir}/backtrace.h SYMBOLIC)
    include_directories(SYSTEM ${_backtrace_dir})
  endif()
endif()
