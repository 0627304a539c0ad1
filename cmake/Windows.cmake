# Cross build of the two deliverables and their tests (run under Wine).
enable_language(RC)

add_compile_definitions(
  WINVER=0x0601 _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX STRICT
  LUMIDEX_VERSION_RC=${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK})
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>)
# Everything static: the binaries must run on a clean Windows.
add_link_options(-static -static-libgcc -static-libstdc++)

set(LUMIDEX_SYSLIBS comctl32 comdlg32 shell32 user32 gdi32 advapi32 ole32 uuid mpr wsock32)

add_library(lumcommon STATIC ${LUMIDEX_COMMON_SOURCES})
target_include_directories(lumcommon PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lumcommon PUBLIC ${LUMIDEX_SYSLIBS})

file(GLOB LUMIDEX_NETLIB_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/netlib/*.cpp)
file(GLOB LUMIDEX_ENGINE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engines/*.cpp)
file(GLOB LUMIDEX_SHELL_SOURCES  CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/shell/*.cpp)
file(GLOB_RECURSE LUMIDEX_UILIB_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/uilib/*.cpp)

# Program parts other than the shell, so that tests can link them.
add_library(lumprog STATIC ${LUMIDEX_NETLIB_SOURCES} ${LUMIDEX_ENGINE_SOURCES} common/DatShare.cpp)
target_link_libraries(lumprog PUBLIC lumcommon iphlpapi)

add_executable(Lumidex WIN32 ${LUMIDEX_SHELL_SOURCES} shell/Lumidex.rc)
target_link_libraries(Lumidex PRIVATE lumprog)
add_subdirectory(bench)

# The library carries only the computer-name reading of the network unit.
add_library(LumUiLib SHARED ${LUMIDEX_UILIB_SOURCES} netlib/VelNetUtils.cpp uilib/LumUiLib.def uilib/LumUiLib.rc)
set_target_properties(LumUiLib PROPERTIES PREFIX "" OUTPUT_NAME LumUiLib)
target_link_libraries(LumUiLib PRIVATE lumcommon)
# Exports by plain name on both widths, whatever the calling convention decorates.
target_link_options(LumUiLib PRIVATE -Wl,--kill-at)

if(LUMIDEX_TESTS)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env LUMIDEX_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
  enable_testing()
  add_subdirectory(tests)
endif()
