# screenshots.cmake - the README's pictures of ZOLT, made by running it headless: on the bundled
# sample with screenshot.keys, the window's picture (zolt-window.png) and the terminal's rows
# (zolt-terminal.txt: the first nine rows and the status line, as a terminal of 80 x 26 shows
# them); on a new document with words.keys and the small dictionary words.dic, the picture of
# KANA and WORD (zolt-words.png); each of the screen after the keys' last command.
#
#   cmake -DZOLT=path/to/zolt -DOUT=folder -P screenshots.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
set(work "${OUT}/screenshots.run")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(COPY "${here}/../../samples/SAMPLE.JIS" DESTINATION "${work}")
# Runs ZOLT on FILE with the key script KEYS (and the settings after it), and sets ${SHOT} to the
# number of the picture taken after the keys' last command: a picture is taken as the program asks
# for a key, and the screen after the last F4 is the one the first of the two closing ESCs is
# asked on, the last picture but one.  The recovery copies its unsaved changes leave go to the
# run's own folder, not the user's.
function(run_zolt FILE KEYS SHOT)
  file(REMOVE_RECURSE "${work}/shots" "${work}/text")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env AVIO_DISPLAY=headless "AVIO_KEYS=${here}/${KEYS}"
            "AVIO_SHOTS=${work}/shots" "AVIO_TEXT=${work}/text" "XDG_STATE_HOME=${work}/state"
            ${ARGN} "${ZOLT}" ${FILE}
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ZOLT ended with status ${status} on ${KEYS}")
  endif()
  file(GLOB shots "${work}/shots/*.png")
  list(LENGTH shots n)
  math(EXPR name "${n} - 1")
  string(LENGTH "${name}" digits)
  while(digits LESS 4)
    set(name "0${name}")
    string(LENGTH "${name}" digits)
  endwhile()
  set(${SHOT} "${name}" PARENT_SCOPE)
endfunction()

run_zolt(SAMPLE.JIS screenshot.keys name)
file(COPY_FILE "${work}/shots/${name}.png" "${OUT}/zolt-window.png")
file(STRINGS "${work}/text/${name}.txt" rows ENCODING UTF-8)
set(text "")
foreach(i RANGE 0 8)
  list(GET rows ${i} row)
  string(REGEX REPLACE " +$" "" row "${row}")
  string(APPEND text "${row}\n")
endforeach()
list(GET rows 25 status_row)
string(REGEX REPLACE " +$" "" status_row "${status_row}")
string(APPEND text "${status_row}\n")
file(WRITE "${OUT}/zolt-terminal.txt" "${text}")

run_zolt(WORDS.JIS words.keys name "AVIO_SKK_DICT=${here}/words.dic")
file(COPY_FILE "${work}/shots/${name}.png" "${OUT}/zolt-words.png")
file(REMOVE_RECURSE "${work}")
