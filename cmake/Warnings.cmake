# Project-wide compile flags: warnings everywhere, errors in CI, optional sanitizers.
add_compile_options(-Wall -Wextra -Wpedantic)
# GCC 12 reports -Wrestrict on inlined std::string assignments at -O2 where nothing
# overlaps (GCC bug 105329), and -Wmismatched-new-delete on the frames of Asio's
# coroutines, whose operator new and delete are a matching pair; with -Werror either
# would fail optimised builds of sound code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-mismatched-new-delete)
endif()
if(TARNWICK_WERROR)
  add_compile_options(-Werror)
endif()
if(TARNWICK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tarnwick_layer(NAME SOURCES... [LINKS ...]): a static library of one layer, included by folder path.
function(tarnwick_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${TARNWICK_SOURCE_ROOT})
    target_link_libraries(${name} PUBLIC ${L_LINKS})
  else()  # a layer still without sources of its own
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${TARNWICK_SOURCE_ROOT})
    target_link_libraries(${name} INTERFACE ${L_LINKS})
  endif()
endfunction()
