# Host (Linux) build: libdravik.so over the simulated machine, and the dravik command.
add_library(dravik SHARED)  # the objects of dravik_exports
set_target_properties(dravik PROPERTIES LINKER_LANGUAGE CXX)
# Only the exports: nothing of the static core and platform libraries is exported with them.
target_link_libraries(dravik PRIVATE dravik_exports dravik_host_platform dravik_warnings
  -Wl,--no-undefined -Wl,--exclude-libs,ALL)

file(GLOB DRAVIK_CLI_SOURCES CONFIGURE_DEPENDS tools/cli/*.cpp)
list(REMOVE_ITEM DRAVIK_CLI_SOURCES ${CMAKE_SOURCE_DIR}/tools/cli/loader_win32.cpp)
add_executable(dravik_cli ${DRAVIK_CLI_SOURCES})
set_target_properties(dravik_cli PROPERTIES OUTPUT_NAME dravik)
target_link_libraries(dravik_cli PRIVATE dravik_host_platform dravik_core dravik_warnings ${CMAKE_DL_LIBS})
add_dependencies(dravik_cli dravik)

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/stand-ins/CMakeLists.txt)
  add_subdirectory(tools/stand-ins)
endif()

install(TARGETS dravik LIBRARY DESTINATION lib)
install(TARGETS dravik_cli RUNTIME DESTINATION bin)
install(FILES include/dravik/dravik.h DESTINATION include/dravik)
