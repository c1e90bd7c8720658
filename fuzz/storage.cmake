# libFuzzer targets for the storage layer. Each also runs briefly as a CTest test (label
# "fuzz"); QUORVANE_FUZZ_SECONDS sets how long.
set(QUORVANE_FUZZ_SECONDS 30 CACHE STRING "Length of each fuzz target's run under CTest")

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "The fuzz targets need clang (CXX=clang++); none are built")
else()
    set(fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)

    # The storage code again, instrumented so libFuzzer sees which branches an input reaches.
    get_target_property(storage_sources quorvane_storage SOURCES)
    get_target_property(storage_dir quorvane_storage SOURCE_DIR)
    list(TRANSFORM storage_sources PREPEND ${storage_dir}/)
    add_library(quorvane_storage_fuzzing STATIC ${storage_sources})
    target_include_directories(quorvane_storage_fuzzing PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_storage_fuzzing PUBLIC quorvane_core)
    target_compile_options(quorvane_storage_fuzzing PUBLIC -fsanitize=fuzzer-no-link
                           ${fuzz_sanitizers})
    quorvane_warnings(quorvane_storage_fuzzing)

    foreach(name Ini Integer Preset Settings)
        string(TOLOWER ${name} lower)
        set(target fuzz_${lower})
        add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${name}Fuzz.cpp)
        target_link_libraries(${target} PRIVATE quorvane_storage_fuzzing)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${fuzz_sanitizers})
        target_link_options(${target} PRIVATE -fsanitize=fuzzer ${fuzz_sanitizers})
        quorvane_warnings(${target})

        # New inputs go to the build tree; the checked-in seeds stay as they are.
        set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus/${lower})
        file(MAKE_DIRECTORY ${work} ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
        add_test(NAME ${target}
            COMMAND ${target} -max_total_time=${QUORVANE_FUZZ_SECONDS} -timeout=10
                    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1
                    -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/artifacts/${lower}-
                    ${work} ${CMAKE_CURRENT_LIST_DIR}/corpus/${lower})
        math(EXPR fuzz_timeout "${QUORVANE_FUZZ_SECONDS} + 120")
        set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT ${fuzz_timeout})
    endforeach()
endif()
