# Runs the showcase with argument 3: it must exit with 3, write nothing to
# standard error, and print lines from several parts of the tour.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${SHOWCASE} 3
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 3)
  message(FATAL_ERROR "showcase 3 exited with '${rc}', not 3\n${out}${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "showcase wrote to standard error:\n${err}")
endif()
foreach(line IN ITEMS
        "255 = 255 = 0xff = 0xFF = 0o377 = 0b11111111"
        "0.1 + 0.2 = 0.30000000000000004"
        "\"300\" as u8: number too large to fit in target type"
        "counter = 4000, Arc strong count = 1"
        "payload: \"expected 3 items, got 7\""
        "report: expected 3 items, got 7"
        "open: No such file or directory (os error 2) [NotFound]"
        "\nexit code 3\n")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "showcase output lacks '${line}':\n${out}")
  endif()
endforeach()
