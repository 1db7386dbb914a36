# One static library per source folder. The folder's own .cpp files (not its
# subfolders, which are libraries of their own) make the library; a folder with
# no sources yet still gives an interface target so dependents link.
set(VELORAMA_LIBRARIES "" CACHE INTERNAL "")

set(VELORAMA_PCH_HEADERS
    <nlohmann/json.hpp> <string> <string_view> <vector> <map> <memory>
    <optional> <functional> <mutex> <atomic> <cmath> <algorithm>)

# The heavy headers are precompiled once and every library reuses that one
# header: a header per library cost as much compile time and disk as a
# library's sources. The anchor compiles with the libraries' own language
# flags so GCC accepts the header for each of them; SDL's flags define
# _REENTRANT, so every target defines it (glibc ignores it) to keep one header
# valid for all.
add_compile_definitions(_REENTRANT)

# Where this checkout and its build folder are lives in one generated header,
# included only where it is read, so the same sources compile to the same
# command line in every checkout and the compiler cache serves them all.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/SourceTree.h CONTENT
"#pragma once
#define VELORAMA_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\"
#define VELORAMA_BINARY_DIR \"${PROJECT_BINARY_DIR}\"
")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/velorama_pch_anchor.cpp CONTENT "")
add_library(velorama_pch OBJECT ${PROJECT_BINARY_DIR}/generated/velorama_pch_anchor.cpp)
target_link_libraries(velorama_pch PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
target_precompile_headers(velorama_pch PRIVATE ${VELORAMA_PCH_HEADERS})

function(velorama_library name dir)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    set(target velorama_${name})
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
        target_precompile_headers(${target} REUSE_FROM velorama_pch)
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
    set(VELORAMA_LIBRARIES ${VELORAMA_LIBRARIES} ${target} CACHE INTERNAL "")
    set(VELORAMA_DIR_${name} ${dir} CACHE INTERNAL "")
endfunction()
