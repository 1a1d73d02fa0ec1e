# Runs PROGRAM (through EMULATOR) with ARGS (separated by "|") and standard input from INPUT, and
# checks its exit code (CODE) and its standard output and error (OUT, ERR,
# with \n for newlines) byte for byte.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
set(input_args)
if(INPUT)
  set(input_args INPUT_FILE ${INPUT})
else()
  set(input_args INPUT_FILE /dev/null)
endif()
execute_process(COMMAND ${emulator} ${PROGRAM} ${args} ${input_args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\\n" "\n" want_out "${OUT}")
string(REPLACE "\\n" "\n" want_err "${ERR}")
if(NOT rc STREQUAL "${CODE}")
  message(FATAL_ERROR "${PROGRAM} exited with '${rc}', not ${CODE}\n${out}${err}")
endif()
if(NOT out STREQUAL want_out)
  message(FATAL_ERROR "standard output differs:\n--- got\n${out}--- want\n${want_out}")
endif()
if(NOT err STREQUAL want_err)
  message(FATAL_ERROR "standard error differs:\n--- got\n${err}--- want\n${want_err}")
endif()
