# Shared helpers for the tree's CMake files.
#
# Sources are gathered by glob per area so that new files need no edit of a
# CMakeLists.txt; CONFIGURE_DEPENDS re-globs on every build.

# mirel_glob_sources(<out-var> <dir> [EXCLUDE <regex>...])
function(mirel_glob_sources out dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.hpp")
  foreach(rx IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "${rx}")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# mirel_sanitizer_env(<out-var> [LEAKS <file>] [RACES <file>] [LEAK_OPTIONS <opts>])
# The environment that hands one test program its own suppressions file
# under testing/ when this tree is built with the sanitizer concerned:
# LEAKS for LeakSanitizer (asan preset), RACES for ThreadSanitizer (tsan
# preset). A program that names none has every report count. LEAK_OPTIONS
# adds ":"-separated LeakSanitizer options.
function(mirel_sanitizer_env out)
  cmake_parse_arguments(ARG "" "LEAKS;RACES;LEAK_OPTIONS" "" ${ARGN})
  set(env)
  if(ARG_LEAKS AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    set(opts "suppressions=${PROJECT_SOURCE_DIR}/testing/${ARG_LEAKS}:print_suppressions=0")
    if(ARG_LEAK_OPTIONS)
      string(APPEND opts ":${ARG_LEAK_OPTIONS}")
    endif()
    list(APPEND env "LSAN_OPTIONS=${opts}")
  endif()
  if(ARG_RACES AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*thread")
    list(APPEND env "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/testing/${ARG_RACES}:halt_on_error=1")
  endif()
  set(${out} ${env} PARENT_SCOPE)
endfunction()

# mirel_add_gtest(<target> SOURCES <files...> LIBS <libs...> [ENV <k=v>])
# One test binary per area; every case becomes its own CTest test.
function(mirel_add_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    MIREL_SERVER_BUILD_PATH="${MIREL_SERVER_BUILD_PATH}"
    MIREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MIREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The variable of ENV goes in as a modification of its own: a list of
  # several variables would not pass through the discovery as one value.
  set(extra)
  if(ARG_ENV)
    list(LENGTH ARG_ENV count)
    if(count GREATER 1)
      message(FATAL_ERROR "mirel_add_gtest(${target}): ENV takes one variable")
    endif()
    string(REGEX REPLACE "^([^=]*)=(.*)$" "\\1=set:\\2" modification "${ARG_ENV}")
    set(extra ENVIRONMENT_MODIFICATION "${modification}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen ${extra} TIMEOUT 300)
endfunction()

# mirel_add_gtest_areas(<prefix> <tests-dir> LIBS <libs...>)
# Each sub-folder of <tests-dir> becomes one binary <prefix>_<folder>.
function(mirel_add_gtest_areas prefix testsdir)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true "${testsdir}/*")
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}")
      get_filename_component(area "${child}" NAME)
      file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${child}/*.cpp")
      string(TOLOWER "${area}" area_lc)
      mirel_add_gtest(${prefix}_${area_lc} SOURCES ${srcs} LIBS ${ARG_LIBS} ENV ${ARG_ENV})
    endif()
  endforeach()
endfunction()

# qmllint over each of `files` (paths relative to the calling folder), one
# test per file named <prefix>.<file name> (a run over many files of one
# module loses track of the module's own types), against the modules as
# built. These findings fail a test: unqualified access, unknown properties,
# failed imports, unknown or mismatched types, required properties left
# unset, bad aliases, signal handlers and inheritance cycles. With
# UNQUALIFIED_REPORT_ONLY, unqualified access is reported without failing.
function(mirel_add_qmllint_tests prefix)
  cmake_parse_arguments(PARSE_ARGV 1 lint "UNQUALIFIED_REPORT_ONLY" "" "")
  find_program(MIREL_QMLLINT qmllint HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin REQUIRED)
  set(unqualified warning)
  if(lint_UNQUALIFIED_REPORT_ONLY)
    set(unqualified info)
  endif()
  set(args
    --unqualified ${unqualified} --property warning --import warning --required warning --alias warning
    --signal warning --inheritance-cycle warning --deferred-property-id info --type warning
    -I "${QT_QML_OUTPUT_DIRECTORY}" -I "${MIREL_QML_PLUGIN_DIR}")
  foreach(qml IN LISTS lint_UNPARSED_ARGUMENTS)
    get_filename_component(view "${qml}" NAME_WE)
    add_test(NAME ${prefix}.${view} COMMAND "${MIREL_QMLLINT}" ${args} "${qml}"
      WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  endforeach()
endfunction()
