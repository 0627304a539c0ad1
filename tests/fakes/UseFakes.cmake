# lumidex_use_fakes(<test target>): builds the fake platform libraries before the test,
# keeps copies of them beside its program (where LoadLibrary looks first), and links
# the scripted neighbourhood. Include this file from any tests/*/CMakeLists.txt.
include_guard(GLOBAL)

# Cached: include_guard keeps a second folder from setting it again.
set(LUMIDEX_FAKE_DLLS fakenetapi32 fakeinetmib1 fakesnmpapi fakews2_32 CACHE INTERNAL "fake platform libraries")

function(lumidex_use_fakes target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${dir})
  string(MAKE_C_IDENTIFIER "lumidex_fakes_${rel}" copier)
  # One copying target per folder, however many test programs live there.
  if(NOT TARGET ${copier})
    set(outputs)
    foreach(dll ${LUMIDEX_FAKE_DLLS})
      add_custom_command(OUTPUT ${dir}/${dll}.dll
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${dll}> ${dir}/${dll}.dll
        DEPENDS ${dll} $<TARGET_FILE:${dll}>
        VERBATIM)
      list(APPEND outputs ${dir}/${dll}.dll)
    endforeach()
    add_custom_target(${copier} DEPENDS ${outputs})
  endif()
  add_dependencies(${target} ${copier})
  target_link_libraries(${target} PRIVATE fakewnet)
endfunction()
