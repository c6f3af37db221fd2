# Helpers shared by every folder's CMakeLists.txt.

include(GNUInstallDirs)
# The loadable modules' folder below the prefix. The build tree has the same
# folder below the build folder, so that a program finds the modules the same
# way in both.
set(ZARVEL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/zarvel)
# The same folder seen from the programs' folder: their run path, and the
# default "Plimbatox install dir". Relative, so that an installed tree finds
# its own modules wherever it was installed, and no absolute folder of the
# build machine lands in a program.
file(RELATIVE_PATH ZARVEL_MODULE_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/zarvel)
set(ZARVEL_PLIMBATOX_DIR ${ZARVEL_MODULE_DIR_FROM_BIN})

# Debug information and texts name the source and build folders relative to
# themselves: an installed file names no folder of the build machine.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

# zarvel_library(name SOURCES ... [LIBS ...]) -> target zarvel_<name>
function(zarvel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(zarvel_${name} STATIC ${A_SOURCES})
  target_include_directories(zarvel_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zarvel_${name} PUBLIC ${A_LIBS})
endfunction()

# zarvel_module_beside(target module file): puts the loadable module, as
# file, next to the program, where the loader looks first, again whenever the
# module is rebuilt. A copy after the program's own build would follow only
# its relinks and leave an old module beside it. The module's folder may join
# the build after the program's, so its file name is given, not looked up.
function(zarvel_module_beside target module file)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(copy ${dir}/${file})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${module}> ${copy}
    DEPENDS ${module} VERBATIM)
  add_custom_target(${target}_beside_${module} DEPENDS ${copy})
  add_dependencies(${target} ${target}_beside_${module})
endfunction()

# zarvel_test(name SOURCES ... [LIBS ...] [LABELS ...] [LOCK resource]
#             [NOT_ON_WINDOWS gtest-pattern ...])
# One GoogleTest executable; its cases are registered one by one with CTest.
# Tests labelled "tsan" also run in the ThreadSanitizer build; the target
# tsan_tests builds just their executables. Tests sharing a
# LOCK never run at the same time (the machine holds only a few JACK servers).
# NOT_ON_WINDOWS names the cases (gtest patterns, "Suite.Case*") that need
# something only Linux has, such as Debian's command-line tools; the Windows
# build leaves them out.
function(zarvel_test name)
  cmake_parse_arguments(A "" "LOCK" "SOURCES;LIBS;LABELS;NOT_ON_WINDOWS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} zarvel_testprocess GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  set(source_dir ${PROJECT_SOURCE_DIR})
  set(binary_dir ${PROJECT_BINARY_DIR})
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # The tests run under wine, which shows the Linux root as drive Z:.
    string(REPLACE "/" "\\\\" source_dir "Z:${PROJECT_SOURCE_DIR}")
    string(REPLACE "/" "\\\\" binary_dir "Z:${PROJECT_BINARY_DIR}")
  endif()
  target_compile_definitions(${name} PRIVATE ZARVEL_SOURCE_DIR="${source_dir}" ZARVEL_BINARY_DIR="${binary_dir}")
  set(labels ${A_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  if("tsan" IN_LIST labels)
    if(NOT TARGET tsan_tests)
      add_custom_target(tsan_tests)
    endif()
    add_dependencies(tsan_tests ${name})
  endif()
  set(lock)
  if(A_LOCK)
    set(lock RESOURCE_LOCK ${A_LOCK})
  endif()
  set(windows)
  if(WIN32)
    # Listed when CTest starts rather than after each link, so that building
    # needs no wine; the cases that need Linux are not registered at all.
    set(windows DISCOVERY_MODE PRE_TEST)
    if(A_NOT_ON_WINDOWS)
      list(JOIN A_NOT_ON_WINDOWS ":" left_out)
      list(APPEND windows TEST_FILTER "-${left_out}")
    endif()
  endif()
  # A case on wine's sound device takes seconds; wine's own device start can
  # hang now and then on a busy machine (seen inside winmm's first
  # waveInOpen), which the Windows lane then runs once more, as it does any
  # case that ran out of its time.
  set(timeout 600)
  if("wineaudio" IN_LIST labels)
    set(timeout 120)
  elseif(WIN32)
    # Nothing under wine takes a minute; a hung case is run again.
    set(timeout 180)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${labels}" TIMEOUT ${timeout} ${lock}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${windows})
endfunction()

# zarvel_fuzzer(name SOURCES ... [LIBS ...]) -> fuzz_<name>, seeds in fuzz/corpus/<name>/
function(zarvel_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
endfunction()
