# Fails unless webui/logo.png is the render of webui/logo.svg that scripts/make-logo.sh makes:
# renders the SVG again into RENDERED and compares the files byte for byte.
# cmake -DSOURCE_DIR=<source root> -DRENDERED=<file> -P logo_is_rendered.cmake
execute_process(COMMAND bash ${SOURCE_DIR}/scripts/make-logo.sh ${RENDERED} RESULT_VARIABLE rendered)
if(NOT rendered EQUAL 0)
  message(FATAL_ERROR "scripts/make-logo.sh failed (${rendered})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${RENDERED} ${SOURCE_DIR}/webui/logo.png
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "webui/logo.png is not the render of webui/logo.svg: "
                      "run scripts/make-logo.sh and commit both")
endif()
