# Tests run several times slower in the checked build (TESMOR_SANITIZE): there every time-out is scaled
# by this factor, so that a slow test is not taken for a hung one while the normal build keeps its limits.
if(TESMOR_SANITIZE)
  set(TESMOR_TEST_TIMEOUT_FACTOR 3)
else()
  set(TESMOR_TEST_TIMEOUT_FACTOR 1)
endif()

# tesmor_test_timeout(<var> <seconds>): <var> = the time-out to give a test of <seconds> in this build.
function(tesmor_test_timeout var seconds)
  math(EXPR scaled "${seconds} * ${TESMOR_TEST_TIMEOUT_FACTOR}")
  set(${var} ${scaled} PARENT_SCOPE)
endfunction()

# tesmor_add_qtest(<name> SOURCES <files...> [LIBS <targets...>] [SERIAL] [TIMEOUT <s>])
# A QtTest executable registered with ctest. SERIAL tests hold the hub's fixed ports (2800, 2801, 9100)
# and never run alongside each other. Every test links App (through tesmor_test_support), and App holds
# the libraries under libs/: LIBS never names one of those again, or the test process would hold two copies
# of its globals (singletons, meta-objects), which AddressSanitizer reports as an ODR violation.
function(tesmor_add_qtest name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test tesmor_test_support ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  tesmor_test_timeout(timeout ${T_TIMEOUT})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(T_SERIAL)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK hub_ports)
  endif()
endfunction()
