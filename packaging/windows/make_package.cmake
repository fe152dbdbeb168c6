# Makes the Windows packages of the three programs:
#   cmake -DVERSION=1.0.0 -DKARVEL=.../karvel.exe -DOSTRINA=.../ostrina.exe
#         -DERTKIT=.../ertkit.exe -DKARVEL_ICON=.../karvel.ico -DOSTRINA_ICON=.../ostrina.ico
#         -DSOURCE_DIR=... -DOUT_DIR=... -P make_package.cmake
# writes OUT_DIR/karvel-ostrina-VERSION-x64.msi (wixl, then the tables of
# package_tables.sql through msibuild) and OUT_DIR/karvel-ostrina-VERSION-x64.zip
# (a folder of the same name: the programs, README.txt, copyright.txt).
# Each appears under its name only when whole.
foreach(var VERSION KARVEL OSTRINA ERTKIT KARVEL_ICON OSTRINA_ICON SOURCE_DIR OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_package.cmake: ${var} not given")
  endif()
endforeach()
find_program(WIXL wixl)
find_program(MSIBUILD msibuild)
if(NOT WIXL OR NOT MSIBUILD)
  message(FATAL_ERROR "wixl and msibuild are needed (Debian packages wixl, msitools: tools/install-deps)")
endif()

# Never changes: a newer package finds and replaces an installed older one by it.
set(UPGRADE_CODE A8F4BEBB-5BCE-4FE7-9664-3F541145514D)
set(name karvel-ostrina-${VERSION}-x64)
set(here ${CMAKE_CURRENT_LIST_DIR})
set(stage ${OUT_DIR}/package-stage)
set(folder ${stage}/${name})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${folder})
foreach(input ${KARVEL} ${OSTRINA} ${ERTKIT} ${KARVEL_ICON} ${OSTRINA_ICON})
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "make_package.cmake: ${input} does not exist")
  endif()
endforeach()
file(COPY ${KARVEL} ${OSTRINA} ${ERTKIT} DESTINATION ${folder})
# The icons go into the MSI only, under the names the shortcuts use.
file(COPY_FILE ${KARVEL_ICON} ${stage}/karvel.ico)
file(COPY_FILE ${OSTRINA_ICON} ${stage}/ostrina.ico)
# The texts with Windows line ends, for Notepad of any age.
foreach(pair "README.md:README.txt" "docs/copyright:copyright.txt")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${SOURCE_DIR}/${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${folder}/${to} "${text}")
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${folder} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${status}\n${out}")
  endif()
endfunction()

set(msi ${OUT_DIR}/${name}.msi)
set(partial ${stage}/${name}.msi)
run(${WIXL} -a x64 -D Version=${VERSION} -D UpgradeCode=${UPGRADE_CODE} -D Programs=. -D Texts=. -D Icons=.. -o ${partial}
    ${here}/karvel-ostrina.wxs)
# The database's code page first, so that the Russian texts are stored in it.
file(WRITE ${stage}/_ForceCodepage.idt "\r\n\r\n1251\t_ForceCodepage\r\n")
run(${MSIBUILD} ${partial} -i ${stage}/_ForceCodepage.idt)
# One statement a line; a CMake list splits at ';', so it stands for itself
# by a stand-in while the lines are taken apart.
file(READ ${here}/package_tables.sql sql)
string(REPLACE ";" "<semicolon>" sql "${sql}")
string(REPLACE "\n" ";" statements "${sql}")
foreach(statement IN LISTS statements)
  if(statement MATCHES "^--" OR statement STREQUAL "")
    continue()
  endif()
  string(REPLACE "<semicolon>" ";" statement "${statement}")
  string(CONFIGURE "${statement}" statement @ONLY)
  execute_process(COMMAND ${MSIBUILD} ${partial} -q "${statement}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild ${partial}: ${statement}\n${out}")
  endif()
endforeach()
file(RENAME ${partial} ${msi})

set(zip ${OUT_DIR}/${name}.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${stage}/${name}.zip --format=zip ${name}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the zip archive ${zip}: ${status}")
endif()
file(RENAME ${stage}/${name}.zip ${zip})
file(REMOVE_RECURSE ${stage})
message(STATUS "${msi}")
message(STATUS "${zip}")
