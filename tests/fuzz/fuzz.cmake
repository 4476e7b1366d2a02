# Fuzz targets: tests/fuzz/<name>.cpp becomes fuzz_<name>. With QVX_FUZZ
# (clang, `make fuzz`) each links libFuzzer and the libraries get its coverage
# instrumentation; otherwise each links a main that runs it over the files
# given, and the suite runs every target over its seed corpus and the crash
# reproducers (tests/fuzz/corpus/<name>, tests/fuzz/crashes/<name>).
option(QVX_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)

set(fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${fuzz_dir}/*.cpp)
add_library(qvx_fuzzsupport STATIC ${fuzz_dir}/support/fuzz_input.cpp)
target_include_directories(qvx_fuzzsupport PUBLIC ${fuzz_dir}/support ${CMAKE_SOURCE_DIR}/include)
# Some targets reach a subsystem's internal interface (the mount-table
# reader, the database scrambler) as a test of that subsystem would.
target_include_directories(qvx_fuzzsupport PUBLIC ${CMAKE_SOURCE_DIR}/core ${CMAKE_SOURCE_DIR}/storage)
target_link_libraries(qvx_fuzzsupport PUBLIC ${QVX_ALL_LIBS})
if(QVX_FUZZ)
  foreach(lib qvx_core qvx_updater qvx_storage qvx_shares qvx_services qvx_scheduler qvx_fuzzsupport)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
endif()

set(fuzz_targets)
foreach(src ${fuzz_srcs})
  get_filename_component(name ${src} NAME_WE)
  if(QVX_FUZZ)
    add_executable(fuzz_${name} ${src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${src} ${fuzz_dir}/support/replay_main.cpp)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE qvx_fuzzsupport ${QVX_EXE_EXTRA_LIBS})
  list(APPEND fuzz_targets fuzz_${name})
endforeach()
add_custom_target(fuzz_targets DEPENDS ${fuzz_targets})
if(TARGET qvx_sim)
  add_dependencies(fuzz_targets qvx_sim)
endif()

if(NOT QVX_FUZZ)
  add_test(NAME fuzz_seeds COMMAND ${QVX_SIM} --profile flash8 -- ${fuzz_dir}/replay.sh ${CMAKE_CURRENT_BINARY_DIR}
                                   ${fuzz_targets})
  set_tests_properties(fuzz_seeds PROPERTIES TIMEOUT 300 COST 20)
endif()
