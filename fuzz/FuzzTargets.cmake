# Injected into the main project by fuzz/run.sh through CMAKE_PROJECT_INCLUDE: compiles everything
# for libFuzzer with AddressSanitizer and UBSan, and adds the fuzz targets once the libraries exist.
set(KES_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)

function(kes_add_fuzz_targets)
  foreach(name fuzz_container fuzz_records)
    if(EXISTS ${KES_FUZZ_DIR}/${name}.cpp)
      add_executable(${name} ${KES_FUZZ_DIR}/${name}.cpp)
      target_link_libraries(${name} PRIVATE kes_archive)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL kes_add_fuzz_targets)
