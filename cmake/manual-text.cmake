# Renders the manual page as plain text for Windows: what Notepad and a
# console's "type" show as they are (ASCII, no overstriking or escape
# sequences, CR LF line ends). The page's text for Windows (-rW1), with no
# word hyphenated (-rHY=0), so that Notepad's Find finds every word.
#
# cmake -DGROFF=... -DPAGE=doc/quillory.1 -DOUTPUT=quillory-manual.txt -P manual-text.cmake
execute_process(
  COMMAND "${GROFF}" -man -Tascii -rW1 -rHY=0 -ww -P-cbou "${PAGE}"
  OUTPUT_VARIABLE text
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (status ${status}): ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
