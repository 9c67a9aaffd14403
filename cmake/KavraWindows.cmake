# The 32-bit Windows program, cross-built with mingw-w64 as a project of its own
# (cmake/windows) from the same sources, with the sample package and the text
# package as resources of the executable.
include(ExternalProject)

set(win_dir ${CMAKE_BINARY_DIR}/windows)
set(win_deps ${win_dir}/deps)
set(win_package ${win_dir}/KAVRA-Updater.kz)
set(win_text_package ${win_dir}/KavraUpdater.rsc)
set(text_dir ${PROJECT_SOURCE_DIR}/platform/win/resources/textpackage)

add_custom_command(OUTPUT ${win_deps}/.deps-done
  COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/windows/deps.sh ${win_deps}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/deps.sh
  COMMENT "Preparing JUCE, libjpeg and libpng for mingw-w64")
add_custom_command(OUTPUT ${win_package}
  COMMAND kzwrite ${win_package}
  DEPENDS kzwrite
  COMMENT "Writing the sample package for the Windows program")
add_custom_command(OUTPUT ${win_text_package}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${win_text_package} --format=zip AppTitle SuccessText
  WORKING_DIRECTORY ${text_dir}
  DEPENDS ${text_dir}/AppTitle ${text_dir}/SuccessText
  COMMENT "Writing the text package for the Windows program")
add_custom_target(kavra_windows_inputs DEPENDS ${win_deps}/.deps-done ${win_package} ${win_text_package})

ExternalProject_Add(kavra_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/windows
  BINARY_DIR ${win_dir}/build
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/windows/mingw-i686.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DKAVRA_WIN_DEPS=${win_deps}
    -DKAVRA_WIN_PREFIX=${win_deps}/prefix
    -DKAVRA_PACKAGE_FILE=${win_package}
    -DKAVRA_TEXT_PACKAGE_FILE=${win_text_package}
    -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS kavra_windows_inputs)

set(KAVRA_WINDOWS_EXE ${win_dir}/build/KAVRA-Updater.exe)
set(KAVRA_WINDOWS_PACKAGE ${win_package})
# The test WINUSB.DLL and SETUPAPI.DLL (tests/windows/dlls) and what the Wine prefix takes.
set(KAVRA_WINDOWS_TEST_DLLS ${win_dir}/build/test-dlls)
