# Turns `selvane --help` into the manual page selvane(1).
#   cmake -DSELVANE=<program> -DOUTPUT=<selvane.1> -DVERSION=<x.y.z> -P ManPage.cmake
# (writes <selvane.1> and <selvane.1>.gz)
# The help is read as the program prints it: the usage lines ("usage:
# selvane ...", then one indented form a line), an empty line, the
# description, then sections headed "Name:" whose entries are a line indented
# by two spaces (the entry) and lines indented by six (what it does).
execute_process(COMMAND "${SELVANE}" --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status
  # Help needs nothing of the session: no display, no bus.
  ENCODING UTF-8)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "selvane --help exited with ${status}")
endif()

# Roff's special characters: the backslash, a minus sign written as such,
# and a line that would begin with a control character.
function(roff_escape out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Characters a CMake list gives a meaning of its own stand in as placeholders
# while the help is split into lines.
string(REPLACE ";" "<SEMICOLON>" help "${help}")
string(REPLACE "[" "<OPEN>" help "${help}")
string(REPLACE "]" "<CLOSE>" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(page ".TH SELVANE 1 \"\" \"selvane ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nselvane \\- find, sort and tidy the files in your home folder\n")
string(APPEND page ".SH SYNOPSIS\n.nf\n")
set(part usage)
foreach(line IN LISTS lines)
  if(part STREQUAL "usage")
    if(line STREQUAL "")
      string(APPEND page ".fi\n.SH DESCRIPTION\n")
      set(part description)
      set(paragraph OFF)
      continue()
    endif()
    string(REGEX REPLACE "^(usage:)? *selvane" "" form "${line}")
    roff_escape(form "${form}")
    string(APPEND page "\\fBselvane\\fR${form}\n")
  elseif(line MATCHES "^([A-Z][a-z]+):$")
    string(TOUPPER "${CMAKE_MATCH_1}" section)
    string(APPEND page ".SH ${section}\n")
    set(part entries)
  elseif(line STREQUAL "")
    # A new paragraph begins with the next line of text, if any.
    set(paragraph ON)
  elseif(part STREQUAL "description")
    if(paragraph)
      string(APPEND page ".PP\n")
    endif()
    set(paragraph OFF)
    roff_escape(text "${line}")
    string(APPEND page "${text}\n")
  elseif(line MATCHES "^      (.*)$")
    roff_escape(text "${CMAKE_MATCH_1}")
    string(APPEND page "${text}\n")
  elseif(line MATCHES "^  (.*)$")
    roff_escape(text "${CMAKE_MATCH_1}")
    string(APPEND page ".TP\n\\fB${text}\\fR\n")
  else()
    message(FATAL_ERROR "selvane --help: a line the manual page cannot place: ${line}")
  endif()
endforeach()
string(REPLACE "<SEMICOLON>" ";" page "${page}")
string(REPLACE "<OPEN>" "[" page "${page}")
string(REPLACE "<CLOSE>" "]" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
# The installed copy, compressed as Debian wants manual pages (gzip -9n: no
# name or time stamp inside, so each build gives the same bytes).
execute_process(COMMAND gzip -9nc "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" COMMAND_ERROR_IS_FATAL ANY)
