# Corpus replay: each fuzz target built with the project's compiler and a plain main that feeds it
# every file of its committed corpus (fuzz/corpus/<target>/), registered as one test per target.
# Included from tests/CMakeLists.txt, so the replay also runs in the sanitizer builds.
set(DORV_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
foreach(t reader cli search)
  if(EXISTS ${DORV_FUZZ_DIR}/corpus/${t})
    add_executable(replay_${t} ${DORV_FUZZ_DIR}/fuzz_${t}.cpp ${DORV_FUZZ_DIR}/replay_main.cpp)
    target_include_directories(replay_${t} PRIVATE ${DORV_FUZZ_DIR})
    target_link_libraries(replay_${t} PRIVATE dorv_core ZLIB::ZLIB)
    add_test(NAME fuzz_replay_${t} COMMAND replay_${t} ${DORV_FUZZ_DIR}/corpus/${t})
    set_tests_properties(fuzz_replay_${t} PROPERTIES TIMEOUT 900)
  endif()
endforeach()
