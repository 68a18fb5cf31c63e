# A manual page as a text file that Windows' Notepad shows as it is: formatted for 78 columns
# without hyphenation or justification, the terminal's overstrikes removed, UTF-8 with its
# byte-order mark (older Notepads read a file without one in the local code page), lines ending
# in CR LF.
#   cmake -DPAGE=data/man/pelqor.1 -DOUTPUT=pelqor.txt -P cmake/manual_text.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=78 MANPAGER=cat man --nh --nj -E UTF-8 -l ${PAGE}
                COMMAND col -bx
                OUTPUT_VARIABLE text RESULT_VARIABLE result COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 mark)
file(WRITE ${OUTPUT} "${mark}${text}")
