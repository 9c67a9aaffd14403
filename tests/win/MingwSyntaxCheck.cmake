# Compiles each source of the Windows transport against mingw-w64's headers
# (syntax only), as the 32-bit Windows build will. Warnings count as errors.
set(failed "")
foreach(source ${SOURCES})
  execute_process(
    COMMAND ${COMPILER} -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I${ROOT} ${source}
    RESULT_VARIABLE result
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message("${source}:\n${errors}")
    list(APPEND failed ${source})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "Not valid against mingw-w64: ${failed}")
endif()
list(LENGTH SOURCES count)
message("${count} sources compile against mingw-w64")
