# cmake -DSTAGE0=command -DSOURCE=main.tvn -DFIRMWARE=built-file -DWORK=dir
#       -DCHECK=reproducible|size -P check_firmware.cmake
#
# reproducible: two fresh compiles of the firmware's sources give the bytes
# of the built firmware. size: the built firmware stays under 1 MiB.
if(CHECK STREQUAL "size")
  file(SIZE ${FIRMWARE} bytes)
  if(bytes GREATER_EQUAL 1048576)
    message(FATAL_ERROR "the firmware is ${bytes} bytes, at least 1 MiB")
  endif()
  message(STATUS "the firmware is ${bytes} bytes")
  return()
endif()
file(MAKE_DIRECTORY ${WORK})
foreach(run 1 2)
  execute_process(COMMAND ${STAGE0} compile ${SOURCE} -o ${WORK}/firmware-${run}.tvnc --strip-source
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE problem)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "compiling the firmware failed: ${problem}")
  endif()
endforeach()
file(SHA256 ${FIRMWARE} built)
foreach(run 1 2)
  file(SHA256 ${WORK}/firmware-${run}.tvnc again)
  if(NOT again STREQUAL built)
    message(FATAL_ERROR "compile ${run} of the firmware differs from the built firmware")
  endif()
endforeach()
