# What the tests need beyond the compiler is looked up quietly. A test whose tool is missing is
# left out with one status line that names the Debian package to install, so that a machine
# without the test tools still builds the library. With VORODODUR_REQUIRE_ALL_TESTS (as
# scripts/test.sh configures, after it installed them all) each missing tool is an error instead,
# and the configure stops once every one has been named.

# vorododur_left_out(WHAT TOOL PACKAGE): WHAT cannot be built or run without TOOL, which the
# Debian package PACKAGE installs.
function(vorododur_left_out what tool package)
  if(VORODODUR_REQUIRE_ALL_TESTS)
    message(SEND_ERROR "The tests need ${tool} (for ${what}): install ${package}, or set "
            "VORODODUR_REQUIRE_ALL_TESTS=OFF to leave them out (VORODODUR_TESTS=OFF for no tests)")
  else()
    message(STATUS "Left out: ${what}: no ${tool} (install ${package})")
    set_property(GLOBAL PROPERTY VORODODUR_TESTS_LEFT_OUT ON)
  endif()
endfunction()

