# Installs the build into PREFIX and checks what a desktop launcher needs:
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

function(expect_executable path)
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "missing: ${path}")
  endif()
  execute_process(COMMAND test -x "${path}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "not executable: ${path}")
  endif()
endfunction()

# The app, and the engine at <bin>/../lib/mirel/runtime/bin, where the app's
# launcher looks beside its own executable.
expect_executable("${PREFIX}/bin/Mirel")
expect_executable("${PREFIX}/lib/mirel/runtime/bin/mirel-server")

# The HTML preview's web engine plugin, on the import path the app adds
# beside its own executable.
foreach(part qmldir libmirel_html_preview.so)
  if(NOT EXISTS "${PREFIX}/lib/mirel/qml/Mirel/HtmlPreview/${part}")
    message(FATAL_ERROR "missing: ${PREFIX}/lib/mirel/qml/Mirel/HtmlPreview/${part}")
  endif()
endforeach()

set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/app.mirel.desktop.svg")
if(NOT EXISTS "${icon}")
  message(FATAL_ERROR "missing: ${icon}")
endif()

set(entry "${PREFIX}/share/applications/app.mirel.desktop.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "missing: ${entry}")
endif()
file(STRINGS "${entry}" exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=${PREFIX}/bin/Mirel")
  message(FATAL_ERROR "the entry starts '${exec}', not the installed app")
endif()
file(STRINGS "${entry}" icon_line REGEX "^Icon=")
if(NOT icon_line STREQUAL "Icon=app.mirel.desktop")
  message(FATAL_ERROR "the entry names the icon '${icon_line}'")
endif()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
endif()

# The installed app starts on its own, from its own files: it is still up
# after a few seconds (its window offscreen, no engine, a throwaway HOME).
set(home "${PREFIX}/home")
file(MAKE_DIRECTORY "${home}")
set(ENV{HOME} "${home}")
set(ENV{XDG_CONFIG_HOME} "${home}/.config")
set(ENV{XDG_DATA_HOME} "${home}/.local/share")
set(ENV{XDG_STATE_HOME} "${home}/.local/state")
set(ENV{XDG_CACHE_HOME} "${home}/.cache")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{MIREL_DISABLE_AUTOCONNECT} 1)
execute_process(COMMAND "${PREFIX}/bin/Mirel" WORKING_DIRECTORY "${home}" TIMEOUT 4
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc MATCHES "timeout")
  message(FATAL_ERROR "the installed app ended early (${rc}): ${out}${err}")
endif()
if(err MATCHES "qrc:/|QQmlApplicationEngine failed")
  message(FATAL_ERROR "the installed app's window failed to load: ${err}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
