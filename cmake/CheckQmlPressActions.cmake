# Fails when a control that acts on a click does not act on assistive
# technology's press action. Qt Quick's stock buttons and mouse areas do
# nothing when a screen reader presses them, so:
#  - every stock button type (AbstractButton, Button, ItemDelegate, MenuItem,
#    TabButton, ...) declares `Accessible.onPressAction` (or, for a check box
#    or switch, `Accessible.onToggleAction`) itself;
#  - every MouseArea or TapHandler with a click handler (onClicked, onTapped,
#    onDoubleClicked, ...) has `Accessible.onPressAction` on itself or on an
#    object around it in the same file (the item a screen reader meets);
# unless the object or one around it is `Accessible.ignored: true`, or the
# line that opens it says "pointer only" in a comment (a drag handle, a
# backdrop that closes a popover Escape also closes).
# Controls of the design system (MirelButton, ...) handle the action in
# their own file, so an instance of one needs nothing.
#   cmake -DFOLDERS=<folder>,<folder>,... -P CheckQmlPressActions.cmake
# Reads each *.qml below the folders line by line, keeping a stack of the
# open braces; a property belongs to the innermost open object.
cmake_policy(SET CMP0007 NEW)
include("${CMAKE_CURRENT_LIST_DIR}/QmlLintLines.cmake")
string(REPLACE "," ";" folders "${FOLDERS}")
set(buttons "AbstractButton|Button|ToolButton|RoundButton|DelayButton|ItemDelegate|SwipeDelegate|MenuItem|TabButton|CheckBox|CheckDelegate|Switch|SwitchDelegate|RadioButton|RadioDelegate")
set(areas "MouseArea|TapHandler")
# Marks the innermost open object with what `segment` (a piece of a line
# between braces) declares.
macro(mark_top segment)
  list(LENGTH stack depth)
  if(depth GREATER 0)
    math(EXPR top "${depth} - 1")
    list(GET stack ${top} current)
    string(REPLACE ":" ";" parts "${current}")
    list(GET parts 0 kind)
    list(GET parts 1 at)
    list(GET parts 2 flags)
    if("${segment}" MATCHES "Accessible\\.on(Press|Toggle)Action[ \t]*:")
      string(APPEND flags "P")
    endif()
    if("${segment}" MATCHES "Accessible\\.ignored[ \t]*:[ \t]*true")
      string(APPEND flags "X")
    endif()
    if("${segment}" MATCHES "(^|[ \t{,])on(Clicked|Tapped|DoubleClicked|DoubleTapped|SingleTapped|Toggled|Triggered)[ \t]*:")
      string(APPEND flags "C")
    endif()
    list(REMOVE_AT stack ${top})
    list(APPEND stack "${kind}:${at}:${flags}")
  endif()
endmacro()

set(violations "")
set(checked 0)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files "${folder}/*.qml")
  foreach(f IN LISTS files)
    math(EXPR checked "${checked} + 1")
    qml_lint_lines("${f}" lines)
    # One entry per open brace: "<kind>:<line>:<flags>" where kind is B (a
    # stock button), M (a mouse area or tap handler) or O (anything else);
    # flags hold P once the object handles the press action, C once it has
    # a click handler, X when it is exempt.
    set(stack "")
    set(number 0)
    foreach(raw IN LISTS lines)
      math(EXPR number "${number} + 1")
      set(exemptLine FALSE)
      if(raw MATCHES "//.*pointer only")
        set(exemptLine TRUE)
      endif()
      qml_lint_code()

      set(rest "${line}")
      set(opens "O")
      if(line MATCHES "(^|[^A-Za-z0-9_.])([A-Za-z]+\\.)?(${buttons})[ \t]*{")
        set(opens "B")
      elseif(line MATCHES "(^|[^A-Za-z0-9_.])(${areas})[ \t]*{")
        set(opens "M")
      endif()
      while(rest MATCHES "[{}]")
        string(REGEX MATCH "[{}]" brace "${rest}")
        string(FIND "${rest}" "${brace}" pos)
        string(SUBSTRING "${rest}" 0 ${pos} segment)
        mark_top("${segment}")
        math(EXPR pos "${pos} + 1")
        string(SUBSTRING "${rest}" ${pos} -1 rest)
        if(brace STREQUAL "{")
          set(flags "")
          if(exemptLine)
            set(flags "X")
          endif()
          list(APPEND stack "${opens}:${number}:${flags}")
          set(opens "O")
        else()
          list(LENGTH stack depth)
          if(depth GREATER 0)
            math(EXPR top "${depth} - 1")
            list(GET stack ${top} closed)
            list(REMOVE_AT stack ${top})
            string(REPLACE ":" ";" parts "${closed}")
            list(GET parts 0 kind)
            list(GET parts 1 at)
            list(LENGTH parts n)
            set(flags "")
            if(n GREATER 2)
              list(GET parts 2 flags)
            endif()
            # What the objects around it say: a press handler (for a mouse
            # area) or an exemption (for either).
            set(aroundP FALSE)
            set(aroundX FALSE)
            foreach(outer IN LISTS stack)
              string(REPLACE ":" ";" oparts "${outer}")
              list(LENGTH oparts on)
              if(on GREATER 2)
                list(GET oparts 2 oflags)
                if(oflags MATCHES "P")
                  set(aroundP TRUE)
                endif()
                if(oflags MATCHES "X")
                  set(aroundX TRUE)
                endif()
              endif()
            endforeach()
            file(RELATIVE_PATH shown "${folder}/.." "${f}")
            if(flags MATCHES "X" OR aroundX)
              # exempt
            elseif(kind STREQUAL "B" AND NOT flags MATCHES "P")
              string(APPEND violations "  ${shown}:${at}: a button that does not handle Accessible.onPressAction\n")
            elseif(kind STREQUAL "M" AND flags MATCHES "C" AND NOT flags MATCHES "P" AND NOT aroundP)
              string(APPEND violations "  ${shown}:${at}: a click handler with no Accessible.onPressAction on it or around it\n")
            endif()
          endif()
        endif()
      endwhile()
      mark_top("${rest}")
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no QML files found under ${FOLDERS}")
endif()
if(violations)
  message(FATAL_ERROR "Controls a screen reader cannot press (handle Accessible.onPressAction, "
                      "or mark a pointer-only affordance \"// pointer only: why\" on its opening line):\n${violations}")
endif()
message(STATUS "${checked} QML files: every control that takes clicks handles the press action")
