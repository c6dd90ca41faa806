# Static Tcl/Tk for the Windows build (mingw-w64), from the prefix of
# scripts/build-windows-deps.sh that cmake/toolchain-mingw64.cmake puts on the search path.
#
#   include(WindowsTk)
#   brisvane_windows_tk(<target> [INSTALL_DESTINATION <dir>] [NO_TK_ICON])
#
# For the executable <target>:
#   - links TclTk::Tk: libtk86 and libtcl86 with their stubs libraries, the Windows libraries
#     they call, and STATIC_BUILD for Tcl's and Tk's headers;
#   - compiles a resource script that includes Tk's tk_base.rc into the executable: a static Tk
#     loads its icon ("tk"), its cursors and the directory dialog from the executable's own
#     resources (without them, `-cursor coffee_mug` fails with "bad cursor spec"). NO_TK_ICON
#     leaves the "tk" icon out, for a program whose own resources define one by that name;
#   - copies Tcl's and Tk's script libraries beside the executable (once per folder, and again
#     when the prefix changes), and installs them beside it when INSTALL_DESTINATION is given:
#         <exe folder>/lib/tcl8.6   Tcl's library: init.tcl, encodings, time zones, messages
#         <exe folder>/lib/tcl8     Tcl's modules (msgcat, http, platform, tcltest)
#         <exe folder>/lib/tk8.6    Tk's library: tk.tcl, ttk, images, messages
#
# Tcl looks for its library in ../lib/tcl8.6 from the executable's folder, not beside it: the
# program sets both variables before Tcl_Init and Tk_Init (the modules folder is then found by
# itself, as the sibling of tcl_library):
#     Tcl_SetVar(interp, "tcl_library", "<exe folder>/lib/tcl8.6", TCL_GLOBAL_ONLY);
#     Tcl_SetVar(interp, "tk_library", "<exe folder>/lib/tk8.6", TCL_GLOBAL_ONLY);
include_guard(GLOBAL)

find_package(TclTk 8.6 CONFIG REQUIRED)

function(brisvane_windows_tk target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_TK_ICON" "INSTALL_DESTINATION" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "brisvane_windows_tk: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  target_link_libraries(${target} PRIVATE TclTk::Tk)

  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_tk.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "// Tk's own resources, linked into ${target}.\n#include \"tk_base.rc\"\n")
  set(defs STATIC_BUILD)
  if(arg_NO_TK_ICON)
    list(APPEND defs BASE_NO_TK_ICON)
  endif()
  # windres looks for the files that tk_base.rc names (tk.ico, buttons.bmp, the cursors) in its
  # include folders, the same as for #include.
  set_source_files_properties(${rc} PROPERTIES
    COMPILE_DEFINITIONS "${defs}"
    INCLUDE_DIRECTORIES "${TclTk_TK_RC_DIR}")
  target_sources(${target} PRIVATE ${rc})

  # One copy per output folder, made by a target of its own: executables that share a folder
  # (the program and its loopback twin, two test programs) would otherwise copy over each other
  # in parallel.
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  string(MD5 dir_key "${dir}")
  set(copy_target brisvane_tk_libraries_${dir_key})
  if(NOT TARGET ${copy_target})
    set(stamp ${dir}/lib/.brisvane_tk_libraries)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}/lib/tcl8.6 ${dir}/lib/tcl8 ${dir}/lib/tk8.6
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${TclTk_TCL_LIBRARY_DIR} ${dir}/lib/tcl8.6
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${TclTk_TCL_MODULES_DIR} ${dir}/lib/tcl8
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${TclTk_TK_LIBRARY_DIR} ${dir}/lib/tk8.6
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${TclTk_TCL_LIBRARY_DIR}/init.tcl ${TclTk_TK_LIBRARY_DIR}/tk.tcl
      COMMENT "Tcl and Tk script libraries into ${dir}/lib"
      VERBATIM)
    add_custom_target(${copy_target} DEPENDS ${stamp})
  endif()
  add_dependencies(${target} ${copy_target})

  if(arg_INSTALL_DESTINATION)
    install(DIRECTORY ${TclTk_TCL_LIBRARY_DIR} ${TclTk_TCL_MODULES_DIR} ${TclTk_TK_LIBRARY_DIR}
      DESTINATION ${arg_INSTALL_DESTINATION}/lib)
  endif()
endfunction()
