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

# tesmor_add_quick_test(<name> URI <uri> SOURCES <files...> [LIBS <targets...>] [SERIAL] [TIMEOUT <s>])
# A QtQuickTest executable (see tesmor_add_qtest) that runs the tst_*.qml files of the folder's qml/. Those
# files and the C++ fixtures they use form the QML module <uri> of the executable: the fixtures are its
# singletons (harness_singleton.h), and qmllint checks the files against them and the application's module
# as part of all_qmllint. The files run from the source folder, so they are not compiled.
function(tesmor_add_quick_test name)
  cmake_parse_arguments(Q "" "URI" "" ${ARGN})
  tesmor_add_qtest(${name} ${Q_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE Qt6::QuickTest)
  # Touch moves reach the items one by one, as a device sends them. By default Qt Quick merges the moves that
  # come before the next frame; on a loaded machine frames come late, and a drag whose first delivered move
  # is already far past the drag threshold loses that distance (read when Qt Quick is loaded, so set here).
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "QML_NO_TOUCH_COMPRESSION=1")
  target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml")
  # The generated type registrations include the fixtures' headers by file name.
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

  file(GLOB qml_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} qml/tst_*.qml)
  string(REPLACE "." "/" module_path ${Q_URI})
  qt_add_qml_module(${name}
    URI ${Q_URI}
    VERSION 1.0
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${module_path}
    # Where qmllint finds this module and the application's.
    IMPORT_PATH ${CMAKE_BINARY_DIR}
    # The fixtures' properties and methods use the application's types.
    DEPENDENCIES Tesmor.App
    NO_CACHEGEN
    QML_FILES ${qml_files})
endfunction()

# tesmor_run_under_umockdev(<test>): the test process runs under umockdev's preload library, which the
# testbed of tests/support/usb_testbed.h needs in the process itself: /sys, /dev and udev's netlink socket
# then lead into the testbed.
# In the checked build these processes keep the sanitizers' options but not their log_path: with a log_path,
# a sanitized process under the preload library dies of a segmentation fault before main (Debian 12's clang
# and umockdev 0.17). Their reports go to the test's output instead, and still end the process.
function(tesmor_run_under_umockdev name)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LD_PRELOAD=libumockdev-preload.so.0")
  if(TESMOR_SANITIZE)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endif()
endfunction()
