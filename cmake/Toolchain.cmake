# Compiler set-up shared by every target.
# The compiler cache is opt-in. With the precompiled header every compile
# depends on a 100 MB header file that differs per checkout, so a fresh clone
# or a second worktree never hits the cache, and on a first build the cache's
# preprocessing and hashing cost about 30 % of the CPU.
option(VELORAMA_USE_CCACHE "Compile through ccache" OFF)
find_program(CCACHE_PROGRAM ccache)
if(VELORAMA_USE_CCACHE AND CCACHE_PROGRAM)
    # Precompiled headers need these sloppiness settings to be cached at all.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)

# The default build keeps line tables only: backtraces, sanitizer reports and
# profiles still name file and line, and a file compiles in a quarter to a third
# less time than with full debug information (a Debug build has that).
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    add_compile_options(-g1)
endif()

# mold links the test programs and benchmarks, each of which takes most of the
# libraries, several times faster than the GNU linker.
find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
endif()

if(VELORAMA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VELORAMA_SANITIZE STREQUAL "thread")
    # -O1 compiles a library's file about a sixth faster than -O2; the detector
    # reports the same races, and the threaded suites still run in minutes.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=thread)
elseif(NOT VELORAMA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VELORAMA_SANITIZE must be empty, 'address' or 'thread'")
endif()
