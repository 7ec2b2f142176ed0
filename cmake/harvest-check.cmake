# The built tool harvests the running sample site headless, and what it writes is byte for byte the recorded
# harvest: the CTest test harvest_e2e (cmake/QinghuaTests.cmake).
#   cmake -DQINGHUA=build/default/qinghua -DSITE=FILE-WITH-HOST:PORT -DOUTPUT=FILE -DSHA256=HEX \
#         -P cmake/harvest-check.cmake
file(STRINGS ${SITE} address LIMIT_COUNT 1)
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${QINGHUA} --headless --site ${address} --output ${OUTPUT}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "qinghua --headless --site ${address} exited with ${status}:\n${errors}")
endif()
file(SHA256 ${OUTPUT} written)
if(NOT written STREQUAL SHA256)
  message(FATAL_ERROR "The harvest of the sample site in ${OUTPUT} differs from the recorded one "
    "(SHA-256 ${written}, not ${SHA256}): the tool or the site changed what the file holds.")
endif()
file(REMOVE ${OUTPUT})
