# dravik_add_capture_tests(DIR): one test per capture folder under DIR (a folder holding
# answers.json), capture_NAME, which replays the answers the shipped library gave on that
# machine on the host build (`dravik --machine NAME verify`, tests/captures/verify-capture) and
# fails on any difference. A folder added under DIR is a test at the next configure.
function(dravik_add_capture_tests dir)
  file(GLOB answers CONFIGURE_DEPENDS ${dir}/*/answers.json)
  foreach(file ${answers})
    get_filename_component(folder ${file} DIRECTORY)
    get_filename_component(name ${folder} NAME)
    add_test(NAME capture_${name}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/captures/verify-capture $<TARGET_FILE:dravik_cli> ${folder})
  endforeach()
endfunction()
