# libvorododur.a: the library's objects linked into one relocatable object whose hidden symbols
# are then made local, so the archive defines the public functions and nothing else a program
# could collide with. The C and C++ runtime symbols it uses stay undefined, for the final link.
#
# The link goes through the compiler, to the linker it links programs with. The groups of inline
# and template code are dissolved in it: their symbols become local, and a group of ours that a
# program's own copy replaced would leave them pointing at nothing.
set(VORODODUR_STATIC_DIR ${PROJECT_BINARY_DIR}/CMakeFiles/vorododur_static.dir)
set(VORODODUR_STATIC_OBJECT ${VORODODUR_STATIC_DIR}/vorododur.o)
set(VORODODUR_STATIC_ARCHIVE ${PROJECT_BINARY_DIR}/libvorododur.a)
foreach(tool CMAKE_OBJCOPY CMAKE_AR)
  if(NOT ${tool})
    message(FATAL_ERROR "VORODODUR_STATIC needs ${tool}; set VORODODUR_STATIC=OFF to go without")
  endif()
endforeach()
add_custom_command(OUTPUT ${VORODODUR_STATIC_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORODODUR_STATIC_DIR}
  COMMAND ${CMAKE_CXX_COMPILER} -r -nostdlib -Wl,--force-group-allocation
          -o ${VORODODUR_STATIC_OBJECT} $<TARGET_OBJECTS:vorododur_objects>
  COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${VORODODUR_STATIC_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VORODODUR_STATIC_ARCHIVE}
  COMMAND ${CMAKE_AR} rcs ${VORODODUR_STATIC_ARCHIVE} ${VORODODUR_STATIC_OBJECT}
  DEPENDS vorododur_objects $<TARGET_OBJECTS:vorododur_objects>
  COMMAND_EXPAND_LISTS VERBATIM
  COMMENT "Linking the static library libvorododur.a")
add_custom_target(vorododur_static_archive ALL DEPENDS ${VORODODUR_STATIC_ARCHIVE})

# The archive as a target: vorododur::vorododur_static in this build and in the CMake package.
add_library(vorododur_static INTERFACE)
add_library(vorododur::vorododur_static ALIAS vorododur_static)
add_dependencies(vorododur_static vorododur_static_archive)
# The installed include directory comes with the INCLUDES DESTINATION of install(TARGETS).
target_include_directories(vorododur_static INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
target_link_libraries(vorododur_static INTERFACE
  $<BUILD_INTERFACE:${VORODODUR_STATIC_ARCHIVE}>
  $<INSTALL_INTERFACE:$<INSTALL_PREFIX>/${CMAKE_INSTALL_LIBDIR}/libvorododur.a>)
install(FILES ${VORODODUR_STATIC_ARCHIVE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
