# kes_add_library(NAME SOURCES... [DEPS lib...])
# One static library per subsystem folder, target kes_NAME, include root src/.
function(kes_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(kes_${name} STATIC ${A_SOURCES})
  target_include_directories(kes_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kes_${name} PUBLIC ${A_DEPS})
endfunction()

# Every test runs headless, with its own settings folder and HOME (so nothing reaches the user's).
set(KES_TEST_ENVIRONMENT
  SDL_VIDEODRIVER=offscreen
  SDL_AUDIODRIVER=dummy
  KESTRANE_CONFIG_DIR=${PROJECT_BINARY_DIR}/test-config
  HOME=${PROJECT_BINARY_DIR}/test-home
  XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-home/.config
  XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test-cache)
if(KES_SANITIZE)
  list(APPEND KES_TEST_ENVIRONMENT
    # intercept_tls_get_addr=0: the leak checker's tracer crashed at exit walking dynamic TLS that
    # it had tracked through __tls_get_addr once the GL driver's threads were gone.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
    LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
endif()

# kes_add_test(FOLDER SOURCES... [DEPS lib...])
# One GoogleTest executable per folder; every test carries the folder's label and runs headless.
function(kes_add_test folder)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${folder} ${A_SOURCES})
  target_link_libraries(test_${folder} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${folder} PRIVATE
    KES_SHARED_DIR="${KES_SHARED_DIR}"
    KES_BUILD_DIR="${PROJECT_BINARY_DIR}"
    KES_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(test_${folder}
    DISCOVERY_MODE PRE_TEST
    TEST_LIST test_${folder}_TESTS
    PROPERTIES LABELS ${folder} FIXTURES_REQUIRED home_untouched)
  # gtest_discover_tests splits a list-valued property such as ENVIRONMENT into its items (and keeps
  # only the first): the environment is set by a file that CTest reads after the discovered tests.
  set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/test_${folder}_environment.cmake)
  file(WRITE ${environment_file}
    "if(test_${folder}_TESTS)\n"
    "  set_tests_properties(\${test_${folder}_TESTS} PROPERTIES ENVIRONMENT [==[${KES_TEST_ENVIRONMENT}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
endfunction()
