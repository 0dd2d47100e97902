# pointer_demo_strip(STRIP FILE): Debian Policy's strip of the program. CMake's
# own leaves the .comment section in, and the .deb's debug package would leave
# a .gnu_debuglink; the build-id note, by which debuggers find the debug
# information, is named .note.gnu.build-id and so stays.
function(pointer_demo_strip strip file)
  execute_process(COMMAND "${strip}" --strip-unneeded --remove-section=.comment
                          --remove-section=.note --remove-section=.gnu_debuglink "${file}"
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
