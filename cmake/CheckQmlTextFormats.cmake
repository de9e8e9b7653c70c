# Fails when a `Text` or `Label` whose text is bound to a value (anything but
# a string literal or a translation of one) sets no `textFormat`: Qt Quick
# then guesses rich text, and a file, bot, tag or folder name is drawn as
# markup (and an <img> in it is loaded). A `ToolTip` object of its own with
# a bound text is refused as well: its style draws the text with a guessed
# format, and it has no `textFormat` to set; the attached `ToolTip.text`
# shows the shared tooltip, which MirelToolTipTheme draws as plain text.
#   cmake -DFOLDERS=<folder>,<folder>,... -P CheckQmlTextFormats.cmake
# Reads each *.qml below the folders line by line, keeping a stack of the
# open braces; a property belongs to the innermost open object.
include("${CMAKE_CURRENT_LIST_DIR}/QmlLintLines.cmake")
string(REPLACE "," ";" folders "${FOLDERS}")
set(violations "")
set(checked 0)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files "${folder}/*.qml")
  foreach(f IN LISTS files)
    math(EXPR checked "${checked} + 1")
    qml_lint_lines("${f}" lines)
    # One entry per open brace: "T<line>" for a Text or Label object,
    # "F<line>" once it has a textFormat, "B<line>" when its text is bound
    # and no format was seen yet, "BF<line>" for both, "-" for anything else.
    set(stack "")
    set(number 0)
    foreach(raw IN LISTS lines)
      math(EXPR number "${number} + 1")
      qml_lint_code()

      list(LENGTH stack depth)
      if(depth GREATER 0)
        math(EXPR top "${depth} - 1")
        list(GET stack ${top} current)
        if(current MATCHES "^(T|B|F|BF)([0-9]+)$")
          set(kind "${CMAKE_MATCH_1}")
          set(at "${CMAKE_MATCH_2}")
          if(line MATCHES "^[ \t]*textFormat[ \t]*:")
            if(kind MATCHES "B")
              set(kind "BF")
            else()
              set(kind "F")
            endif()
          elseif(line MATCHES "^[ \t]*text[ \t]*:[ \t]*(.*)$")
            set(value "${CMAKE_MATCH_1}")
            string(STRIP "${value}" value)
            # A literal, or qsTr/qsTranslate of literals with nothing after.
            if(NOT value MATCHES "^\"\"[ \t,]*$" AND
               NOT value MATCHES "^qsTr(anslate)?\\([\" ,]*\\)[ \t,]*$")
              if(kind STREQUAL "T")
                set(kind "B")
              elseif(kind STREQUAL "F")
                set(kind "BF")
              endif()
            endif()
          endif()
          list(REMOVE_AT stack ${top})
          list(APPEND stack "${kind}${at}")
        endif()
      endif()

      # Braces of this line, in order: a Text or Label object opens with the
      # first one after its type name.
      set(rest "${line}")
      set(opensText FALSE)
      if(line MATCHES "(^|[^A-Za-z0-9_.])(Text|Label|ToolTip)[ \t]*{")
        set(opensText TRUE)
      endif()
      while(rest MATCHES "[{}]")
        string(REGEX MATCH "[{}]" brace "${rest}")
        string(FIND "${rest}" "${brace}" pos)
        math(EXPR pos "${pos} + 1")
        string(SUBSTRING "${rest}" ${pos} -1 rest)
        if(brace STREQUAL "{")
          if(opensText)
            list(APPEND stack "T${number}")
            set(opensText FALSE)
          else()
            list(APPEND stack "-")
          endif()
        else()
          list(LENGTH stack depth)
          if(depth GREATER 0)
            math(EXPR top "${depth} - 1")
            list(GET stack ${top} closed)
            list(REMOVE_AT stack ${top})
            if(closed MATCHES "^B([0-9]+)$")
              file(RELATIVE_PATH shown "${folder}/.." "${f}")
              string(APPEND violations "  ${shown}:${CMAKE_MATCH_1}: a Text, Label or ToolTip bound to a value sets no textFormat\n")
            endif()
          endif()
        endif()
      endwhile()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no QML files found under ${FOLDERS}")
endif()
if(violations)
  message(FATAL_ERROR "Text items that guess rich text from outside input "
                      "(set textFormat: Text.PlainText, or the format the text is written in):\n${violations}")
endif()
message(STATUS "${checked} QML files: every bound Text and Label names its textFormat")
