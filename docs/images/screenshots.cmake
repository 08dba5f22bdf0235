# screenshots.cmake - the README's pictures of ZOLT, made by running it headless on the bundled
# sample with screenshot.keys: the window's picture (zolt-window.png) and the terminal's rows
# (zolt-terminal.txt: the first nine rows and the status line, as a terminal of 80 x 26 shows
# them), both of the screen after the keys' last command.
#
#   cmake -DZOLT=path/to/zolt -DOUT=folder -P screenshots.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
set(work "${OUT}/screenshots.run")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(COPY "${here}/../../samples/SAMPLE.JIS" DESTINATION "${work}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env AVIO_DISPLAY=headless "AVIO_KEYS=${here}/screenshot.keys"
          "AVIO_SHOTS=${work}/shots" "AVIO_TEXT=${work}/text" "${ZOLT}" SAMPLE.JIS
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ZOLT ended with status ${status}")
endif()
file(GLOB shots "${work}/shots/*.png")
list(LENGTH shots n)
# A picture is taken as the program asks for a key: the screen after F4 is the one the first of
# the two ESCs is asked on, the last picture but one.
math(EXPR name "${n} - 1")
string(LENGTH "${name}" digits)
while(digits LESS 4)
  set(name "0${name}")
  string(LENGTH "${name}" digits)
endwhile()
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
file(REMOVE_RECURSE "${work}")
