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
# The C++ runtime linked in: a `dravik read-ntfs` process is mostly its start, and loading and
# binding libstdc++.so and libgcc_s.so was a third of that (docs/performance.md). libdravik.so
# keeps its own (shared) runtime; only C crosses between them. The sanitizers want the shared one.
if(NOT DRAVIK_SANITIZE)
  target_link_options(dravik_cli PRIVATE -static-libstdc++ -static-libgcc)
endif()
add_dependencies(dravik_cli dravik)

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/stand-ins/CMakeLists.txt)
  add_subdirectory(tools/stand-ins)
endif()

install(TARGETS dravik LIBRARY DESTINATION lib)
# The vendor library's stand-in, which the simulated machine loads for a capture's
# system32/Velbrix.cfg that has no Velbrix.dll beside it.
if(TARGET stand_in_velbrix)
  install(TARGETS stand_in_velbrix LIBRARY DESTINATION lib/dravik/stand-ins)
endif()
install(TARGETS dravik_cli RUNTIME DESTINATION bin)
install(FILES include/dravik/dravik.h DESTINATION include/dravik)

# The man page and the bash completion, made from the export table and the command's help
# tables by a program built here, and installed where man and bash-completion look.
add_executable(dravik_docgen tools/docgen/docgen.cpp tools/cli/help.cpp tools/cli/report.cpp)
target_include_directories(dravik_docgen PRIVATE ${CMAKE_SOURCE_DIR}/tools/cli)
target_link_libraries(dravik_docgen PRIVATE dravik_core dravik_warnings)
set(DRAVIK_MAN_PAGE ${CMAKE_BINARY_DIR}/share/man/man1/dravik.1)
set(DRAVIK_COMPLETION ${CMAKE_BINARY_DIR}/share/bash-completion/completions/dravik)
add_custom_command(OUTPUT ${DRAVIK_MAN_PAGE} ${DRAVIK_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/man/man1
    ${CMAKE_BINARY_DIR}/share/bash-completion/completions
  COMMAND dravik_docgen man ${DRAVIK_MAN_PAGE}
  COMMAND dravik_docgen completion ${DRAVIK_COMPLETION}
  DEPENDS dravik_docgen
  COMMENT "Making dravik.1 and the bash completion from the export table")
add_custom_target(dravik_docs ALL DEPENDS ${DRAVIK_MAN_PAGE} ${DRAVIK_COMPLETION})
install(FILES ${DRAVIK_MAN_PAGE} DESTINATION share/man/man1)
install(FILES ${DRAVIK_COMPLETION} DESTINATION share/bash-completion/completions)
