# Run as a build step (cmake -P): installs the xterm.js packages that FROM/package-lock.json pins
# into TO/node_modules with npm ci, and touches TO/installed.stamp once they are in place.
# Without REQUIRED a failed install (no network, say) is a warning: the emulator tests then skip
# their xterm.js cases, and the next build tries again.
file(MAKE_DIRECTORY ${TO})
file(REMOVE ${TO}/installed.stamp)
foreach(name package.json package-lock.json)
  configure_file(${FROM}/${name} ${TO}/${name} COPYONLY)
endforeach()
# Without REQUIRED, no retries: an offline build then costs a moment, not a minute, each time.
set(retries)
if(NOT REQUIRED)
  set(retries --fetch-retries=0)
endif()
execute_process(COMMAND ${NPM} ci --prefer-offline ${retries} --ignore-scripts --no-audit
                        --no-fund --loglevel=error
                WORKING_DIRECTORY ${TO} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  if(REQUIRED)
    message(FATAL_ERROR "npm ci failed in ${TO}: the emulator tests need xterm.js headless")
  endif()
  message(WARNING "npm ci failed in ${TO}: the emulator tests skip their xterm.js cases")
  return()
endif()
file(TOUCH ${TO}/installed.stamp)
