# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# cmake -DINPUT=file -DOUTPUT=file.gz -P gzip.cmake
# gzip -9n: no name and no time stamp in the header, so the output depends
# on the input alone.
execute_process(COMMAND gzip -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${INPUT} failed")
endif()
