# Fails when a message of the program's sources (Tr, TrN) has no translation in po/zh_CN.po, or the
# translation is fuzzy or empty: cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P po/check_catalogue.cmake
file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/app/*.cpp)
list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
execute_process(
  COMMAND xgettext --from-code=UTF-8 --language=C++ --keyword=Tr --keyword=TrN:1,2 --no-location
    -o ${BINARY_DIR}/qinghua.pot ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE extracted)
if(NOT extracted EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
execute_process(COMMAND msgcmp ${SOURCE_DIR}/po/zh_CN.po ${BINARY_DIR}/qinghua.pot RESULT_VARIABLE compared)
if(NOT compared EQUAL 0)
  message(FATAL_ERROR "po/zh_CN.po lacks the translations named above")
endif()
