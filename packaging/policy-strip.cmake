# pointer_demo_strip(STRIP FILE): Debian Policy's strip of the program, which
# the relink script repeats. CMake's own strip leaves the .comment section
# in. The build-id note, by which debuggers find the debug information, is
# named .note.gnu.build-id and so stays.
set(pointer_demo_strip_flags --strip-unneeded --remove-section=.comment --remove-section=.note)
function(pointer_demo_strip strip file)
  execute_process(COMMAND "${strip}" ${pointer_demo_strip_flags} "${file}"
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
