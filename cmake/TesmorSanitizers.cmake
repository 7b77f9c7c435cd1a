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
