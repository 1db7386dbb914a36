# One static library per source folder. The folder's own .cpp files (not its
# subfolders, which are libraries of their own) make the library; a folder with
# no sources yet still gives an interface target so dependents link.
set(VELORAMA_LIBRARIES "" CACHE INTERNAL "")

set(VELORAMA_PCH_HEADERS
    <nlohmann/json.hpp> <string> <string_view> <vector> <map> <memory>
    <optional> <functional> <mutex> <atomic> <cmath> <algorithm>)

function(velorama_library name dir)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    set(target velorama_${name})
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
        target_compile_definitions(${target} PUBLIC
            VELORAMA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
        target_precompile_headers(${target} PRIVATE ${VELORAMA_PCH_HEADERS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
        target_compile_definitions(${target} INTERFACE
            VELORAMA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    endif()
    set(VELORAMA_LIBRARIES ${VELORAMA_LIBRARIES} ${target} CACHE INTERNAL "")
    set(VELORAMA_DIR_${name} ${dir} CACHE INTERNAL "")
endfunction()
