# Copies a text file with CR LF line ends, for Notepad (older ones show a
# file of LF alone as one long line) and the console's "type".
#
# cmake -DINPUT=LICENSE -DOUTPUT=LICENSE.txt -P crlf-text.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
