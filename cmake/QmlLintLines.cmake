# What the QML lints share: a file's lines and each line's code.
#
# qml_lint_lines(<file> <out>): the lines of <file> as a list, one entry a
# line. The file is read whole and split at line feeds (file(STRINGS) drops
# empty lines and the line numbers with them); characters that mean
# something to a CMake list go first: ";" becomes "," and "[" "]" become
# "(" ")".
function(qml_lint_lines file out)
  file(READ "${file}" content)
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "[" "(" content "${content}")
  string(REPLACE "]" ")" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# qml_lint_code(): sets `line` to the line in `raw` with its strings made
# empty literals and its line comment gone, so that braces and colons inside
# them count for nothing. A macro on the caller's own variables, as it runs
# for every line.
macro(qml_lint_code)
  string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" line "${raw}")
  string(REGEX REPLACE "'([^'\\\\]|\\\\.)*'" "''" line "${line}")
  string(REGEX REPLACE "//.*$" "" line "${line}")
endmacro()
