# Windows build: the i686 Dravik.dll (exports by name through the .def file, version resource,
# runtime linked statically) and dravik.exe.
set(DRAVIK_WIN32_SYSTEM_LIBS shlwapi ole32 oleaut32 wbemuuid advapi32 shell32 uuid)

# Dravik.dll is linked with the C++ runtime of the win32-thread variant of the same compiler (its
# objects are the posix variant's, shared with the test programs). The posix variant's runtime
# brings winpthreads, which takes a TLS index, a heap block, a thread handle and an event at
# every load and gives none of them back at FreeLibrary: a set-up that loads the library about
# a thousand times runs out of TLS indexes. The library's own code uses no thread primitive of
# the C++ library; one that did would fail this link (no pthread_* in the win32 runtime).
find_program(DRAVIK_WIN32_THREAD_CXX NAMES i686-w64-mingw32-g++-win32 REQUIRED
  DOC "mingw-w64 g++ with the win32 thread model (Debian package g++-mingw-w64-i686-win32)")
string(REPLACE "<CMAKE_CXX_COMPILER>" "${DRAVIK_WIN32_THREAD_CXX}" CMAKE_CXX_CREATE_SHARED_LIBRARY
  "${CMAKE_CXX_CREATE_SHARED_LIBRARY}")

# xp_support.cpp is an object of each module rather than of a library: it must be linked before
# the import libraries are searched.
add_library(dravik SHARED src/platform/win32/dllmain.cpp src/platform/win32/runtime_release.cpp
  src/platform/win32/xp_support.cpp src/platform/win32/Dravik.def src/platform/win32/version.rc)
set_target_properties(dravik PROPERTIES OUTPUT_NAME Dravik PREFIX "" IMPORT_PREFIX "lib"
  IMPORT_SUFFIX ".dll.a")
target_link_libraries(dravik PRIVATE dravik_exports dravik_win32_platform dravik_warnings
  ${DRAVIK_WIN32_SYSTEM_LIBS} -static -static-libgcc -static-libstdc++ -Wl,--kill-at
  # src/platform/win32/runtime_release.cpp
  -Wl,--wrap=__register_frame_info,--wrap=__deregister_frame_info
  -Wl,--wrap=_imp__CreateSemaphoreW@16)

file(GLOB DRAVIK_CLI_SOURCES CONFIGURE_DEPENDS tools/cli/*.cpp)
list(REMOVE_ITEM DRAVIK_CLI_SOURCES ${CMAKE_SOURCE_DIR}/tools/cli/loader_posix.cpp)
add_executable(dravik_cli ${DRAVIK_CLI_SOURCES} src/platform/win32/xp_support.cpp)
set_target_properties(dravik_cli PROPERTIES OUTPUT_NAME dravik)
target_link_libraries(dravik_cli PRIVATE dravik_win32_platform dravik_core dravik_warnings
  ${DRAVIK_WIN32_SYSTEM_LIBS} -static -static-libgcc -static-libstdc++ -municode)
add_dependencies(dravik_cli dravik)
# i686 GCC 12 at -O2 reports null dereferences inside libstdc++'s own std::variant moves of the
# inspect report tree, which cannot happen; the warning stays on everywhere else.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set_source_files_properties(tools/cli/inspect.cpp PROPERTIES COMPILE_OPTIONS -Wno-null-dereference)
endif()

# The shipped modules carry neither debug information nor a symbol table (they named every
# internal function and source file and doubled the size); both go to a file beside each module,
# Dravik.dll.debug and dravik.exe.debug, which the module names in its .gnu_debuglink, so that
# addr2line or gdb can still turn a crash address into a function and line. Everything is
# compiled with -g for that file (the toolchain file's CMAKE_<LANG>_FLAGS_INIT, so that the
# folders added before this one get it too).
find_program(DRAVIK_OBJCOPY NAMES i686-w64-mingw32-objcopy REQUIRED
  DOC "objcopy for i686 PE files (Debian package binutils-mingw-w64-i686)")
foreach(shipped dravik dravik_cli)
  add_custom_command(TARGET ${shipped} POST_BUILD
    COMMAND ${DRAVIK_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${shipped}>
      $<TARGET_FILE_NAME:${shipped}>.debug
    COMMAND ${DRAVIK_OBJCOPY} --strip-all $<TARGET_FILE_NAME:${shipped}>
    COMMAND ${DRAVIK_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${shipped}>.debug
      $<TARGET_FILE_NAME:${shipped}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${shipped}>
    COMMENT "Stripping ${shipped}, its debug information kept beside it")
  # For support, never for shipping: `cmake --install . --component debug`.
  install(FILES $<TARGET_FILE:${shipped}>.debug DESTINATION bin COMPONENT debug EXCLUDE_FROM_ALL)
endforeach()

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/stand-ins/CMakeLists.txt)
  add_subdirectory(tools/stand-ins)
endif()

# For callers: the exports as they link them (the .def without the internal name of the
# decorated export), and from it an import library in the format MSVC's own librarian writes, so
# that MSVC links it as it links its own, and the mingw import library.
set(DRAVIK_DEF ${CMAKE_SOURCE_DIR}/src/platform/win32/Dravik.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DRAVIK_DEF})
file(READ ${DRAVIK_DEF} DRAVIK_DEF_TEXT)
string(REGEX REPLACE "[ \t]*=[ \t]*[A-Za-z_][A-Za-z0-9_]*" "" DRAVIK_CALLER_DEF_TEXT
  "${DRAVIK_DEF_TEXT}")
set(DRAVIK_CALLER_DEF ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/Dravik.def)
file(GENERATE OUTPUT ${DRAVIK_CALLER_DEF} CONTENT "${DRAVIK_CALLER_DEF_TEXT}")

# Both import libraries also answer the header's plain C name of the decorated export, so a C or
# C++ caller of dravik.h links GetCPCVersionFromBios() while the DLL exports only
# ?GetCPCVersionFromBios@@YAHXZ. libDravik.dll.a: GNU dlltool's `Name == ?Name@@...`, an entry
# whose symbol is _Name and whose import name is the decorated one. Dravik.lib: a small object
# for the MSVC ABI (msvc_import_aliases.c) forwarding the plain name to the decorated import.
# The linker's own import library has neither: it is kept out of lib/.
string(REGEX MATCHALL "\\?[A-Za-z_][A-Za-z0-9_]*@@[^ \t\r\n=]*" DRAVIK_DECORATED_EXPORTS
  "${DRAVIK_CALLER_DEF_TEXT}")
set(DRAVIK_IMPORT_DEF_TEXT "${DRAVIK_CALLER_DEF_TEXT}")
foreach(decorated IN LISTS DRAVIK_DECORATED_EXPORTS)
  string(REGEX REPLACE "^\\?([A-Za-z_][A-Za-z0-9_]*)@@.*" "\\1" plain "${decorated}")
  string(APPEND DRAVIK_IMPORT_DEF_TEXT "  ${plain} == ${decorated}\n")
endforeach()
set(DRAVIK_IMPORT_DEF ${CMAKE_BINARY_DIR}/import-libs/Dravik.def)
file(GENERATE OUTPUT ${DRAVIK_IMPORT_DEF} CONTENT "${DRAVIK_IMPORT_DEF_TEXT}")
set_target_properties(dravik PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/import-libs)

find_program(DRAVIK_DLLTOOL NAMES llvm-dlltool REQUIRED
  DOC "llvm-dlltool (Debian package llvm), which writes import libraries as MSVC's lib.exe does")
find_program(DRAVIK_GNU_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED
  DOC "GNU dlltool (Debian package binutils-mingw-w64-i686), for the mingw import library")
set(DRAVIK_MSVC_IMPORT_LIB ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/Dravik.lib)
set(DRAVIK_MINGW_IMPORT_LIB ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/libDravik.dll.a)
find_program(DRAVIK_MSVC_CC NAMES clang REQUIRED DOC "clang, for the MSVC-ABI alias object")
find_program(DRAVIK_LLVM_AR NAMES llvm-ar REQUIRED DOC "llvm-ar (Debian package llvm)")
set(DRAVIK_MSVC_ALIASES_SOURCE ${CMAKE_SOURCE_DIR}/src/platform/win32/msvc_import_aliases.c)
set(DRAVIK_MSVC_ALIASES_OBJECT ${CMAKE_BINARY_DIR}/import-libs/msvc_import_aliases.obj)
add_custom_command(OUTPUT ${DRAVIK_MSVC_IMPORT_LIB}
  COMMAND ${DRAVIK_MSVC_CC} --target=i686-pc-windows-msvc -O2 -c ${DRAVIK_MSVC_ALIASES_SOURCE}
    -o ${DRAVIK_MSVC_ALIASES_OBJECT}
  COMMAND ${DRAVIK_DLLTOOL} -m i386 -D Dravik.dll -d ${DRAVIK_CALLER_DEF} -l ${DRAVIK_MSVC_IMPORT_LIB}
  COMMAND ${DRAVIK_LLVM_AR} qs ${DRAVIK_MSVC_IMPORT_LIB} ${DRAVIK_MSVC_ALIASES_OBJECT}
  DEPENDS ${DRAVIK_CALLER_DEF} ${DRAVIK_MSVC_ALIASES_SOURCE}
  COMMENT "Import library for MSVC: lib/Dravik.lib")
add_custom_command(OUTPUT ${DRAVIK_MINGW_IMPORT_LIB}
  COMMAND ${DRAVIK_GNU_DLLTOOL} -m i386 -D Dravik.dll -d ${DRAVIK_IMPORT_DEF} -l ${DRAVIK_MINGW_IMPORT_LIB}
  DEPENDS ${DRAVIK_IMPORT_DEF}
  COMMENT "Import library for mingw: lib/libDravik.dll.a")
add_custom_target(dravik_msvc_import_lib ALL DEPENDS ${DRAVIK_MSVC_IMPORT_LIB} ${DRAVIK_MINGW_IMPORT_LIB})

install(TARGETS dravik RUNTIME DESTINATION bin)
install(FILES ${DRAVIK_MINGW_IMPORT_LIB} DESTINATION lib)
install(TARGETS dravik_cli RUNTIME DESTINATION bin)
install(FILES include/dravik/dravik.h DESTINATION include/dravik)
install(FILES ${DRAVIK_CALLER_DEF} ${DRAVIK_MSVC_IMPORT_LIB} DESTINATION lib)
