# Installs the build into a staging folder as a packager does:
#   DESTDIR=STAGE cmake --install BUILD --prefix /usr
# cmake -DBUILD=DIR -DSTAGE=DIR -P Stage.cmake
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${STAGE} failed: ${status}")
endif()
