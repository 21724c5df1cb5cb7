cmake_minimum_required(VERSION 3.25)
# Makes the gzipped man page OUTPUT of the program PROGRAM with help2man (HELP2MAN), from the
# program's own --help and --version texts: the top level gives NAME, SYNOPSIS and OPTIONS, and
# the --help of every subcommand, found by walking the "Subcommands:" lists, goes into a
# COMMANDS section word for word, so that the page says what the program says.
# With COMMAND_PAGES, a folder, each command also gets a page of its own there,
# PROGRAM-COMMAND.1.gz ("velquorandine-preview-settings-show.1.gz"), holding its --help.
#   cmake -DPROGRAM=... -DHELP2MAN=... -DGZIP=... -DOUTPUT=...gz -DMODULE_FOLDER=...
#         -DPROFILE_FOLDER=... [-DCOMMAND_PAGES=...] -P man_page.cmake

# The help is asked for 72 columns wide: the man page shows it as it is, indented 7 columns, so
# its lines fit a terminal of 80.
function(help_text out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env COLUMNS=72 ${PROGRAM} ${ARGN} --help
                  OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " words)
    message(FATAL_ERROR "'${PROGRAM} ${words} --help' failed (${result}): ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names listed under "Subcommands:" in a help text.
function(subcommands_of text out)
  set(names "")
  set(inside FALSE)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:")
      set(inside TRUE)
    elseif(inside AND line MATCHES "^  ([A-Za-z][A-Za-z0-9_-]*)( |$)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(inside AND line MATCHES "^   ")
      # a description carried on under its column
    elseif(inside)
      set(inside FALSE)
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Roff for a block of help text shown as it is: no fill, no escapes or requests left active.
function(roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  # A line may not start a request (. or ') or look like a help2man section ([NAME]).
  string(REGEX REPLACE "(^|\n)([.'[])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

# Every command path with no subcommands of its own, depth first, in the program's order.
set(commands "")
set(pending "")
help_text(top)
subcommands_of("${top}" names)
foreach(name IN LISTS names)
  list(APPEND pending "${name}")
endforeach()
while(pending)
  list(POP_FRONT pending path)
  string(REPLACE " " ";" words "${path}")
  list(LENGTH words depth)
  if(depth GREATER 3)
    message(FATAL_ERROR "'${path}' is not a command path: the help's subcommand lists are "
                        "not what this script reads")
  endif()
  help_text(text ${words})
  subcommands_of("${text}" names)
  if(names)
    set(children "")
    foreach(name IN LISTS names)
      list(APPEND children "${path} ${name}")
    endforeach()
    list(PREPEND pending ${children})
  else()
    list(APPEND commands "${path}")
    set(help_${path} "${text}")
  endif()
endwhile()
if(NOT commands)
  message(FATAL_ERROR "found no subcommands in '${PROGRAM} --help'")
endif()

get_filename_component(program_name "${PROGRAM}" NAME)
set(include "[COMMANDS]\n")
foreach(path IN LISTS commands)
  string(STRIP "${help_${path}}" text)
  roff_verbatim("${text}" block)
  string(APPEND include ".SS \"${program_name} ${path}\"\n${block}")
endforeach()
string(APPEND include "
[FILES]
.TP
.I ${MODULE_FOLDER}/libvelquorandine.so
The module that is loaded when no \\fB\\-\\-module\\fR is given, relative to the program's
folder, used when there is no libvelquorandine.so in the program's folder itself.
.TP
.I ${PROFILE_FOLDER}/velquorandine.ini
Under the installation prefix: the default settings as the module saves them, the same file
that \\fBsettings init\\fR writes.
")

# Writes `text` gzipped to `output`.
function(write_gzipped text output)
  file(WRITE "${output}.page" "${text}")
  execute_process(COMMAND ${GZIP} -9 -n -c "${output}.page" OUTPUT_FILE "${output}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${output}.page")
  endif()
endfunction()

# A page per command: its name and first help line, the command line, the help as it is.
if(COMMAND_PAGES)
  execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(MAKE_DIRECTORY "${COMMAND_PAGES}")
  foreach(path IN LISTS commands)
    string(REPLACE " " "-" page_name "${program_name}-${path}")
    string(TOUPPER "${page_name}" title)
    string(STRIP "${help_${path}}" text)
    string(FIND "${text}" "\n" first_end)
    string(SUBSTRING "${text}" 0 ${first_end} summary)
    math(EXPR rest_start "${first_end} + 1")
    string(SUBSTRING "${text}" ${rest_start} -1 rest)
    string(REPLACE "\\" "\\e" summary "${summary}")
    string(REPLACE "-" "\\-" summary "${summary}")
    string(REPLACE "-" "\\-" escaped_name "${page_name}")
    roff_verbatim("${rest}" block)
    set(roff ".TH \"${title}\" \"1\" \"\" \"${version}\"\n")
    string(APPEND roff ".SH NAME\n${escaped_name} \\- ${summary}\n")
    string(REPLACE "-" "\\-" escaped_program "${program_name}")
    string(APPEND roff ".SH SYNOPSIS\n.B ${escaped_program} ${path}\n[\\fIOPTIONS\\fR]\n")
    string(APPEND roff ".SH DESCRIPTION\n${block}")
    string(APPEND roff ".SH \"SEE ALSO\"\n.BR ${escaped_program} (1)\n")
    write_gzipped("${roff}" "${COMMAND_PAGES}/${page_name}.1.gz")
  endforeach()
endif()

set(include_file "${OUTPUT}.include")
set(page "${OUTPUT}.page")
file(WRITE "${include_file}" "${include}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1
          "--name=render the Velquorandine spectrum analyser from audio"
          "--include=${include_file}" "--output=${page}" "${PROGRAM}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
execute_process(COMMAND ${GZIP} -9 -n -c "${page}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
