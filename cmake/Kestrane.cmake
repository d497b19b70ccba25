# kes_add_library(NAME SOURCES... [DEPS lib...])
# One static library per subsystem folder, target kes_NAME, include root src/.
function(kes_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(kes_${name} STATIC ${A_SOURCES})
  target_include_directories(kes_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kes_${name} PUBLIC ${A_DEPS})
endfunction()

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
    PROPERTIES LABELS ${folder}
               ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=0;KESTRANE_CONFIG_DIR=${PROJECT_BINARY_DIR}/test-config")
endfunction()
