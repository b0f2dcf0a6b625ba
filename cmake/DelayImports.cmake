# Delay-load import libraries: a program linked with one loads the DLL on
# its first call into it, not when the program starts. For system DLLs the
# window needs only after it is shown, or only for features used later, so
# they do not lengthen the start-up.
#
#   tavelin_delay_import(OUT_VAR wininet iphlpapi ...)
#
# Each named DLL gets BUILD/delayimp/lib<name>_delay.a, made with dlltool
# from every function the toolchain's own import library lists; OUT_VAR
# receives the paths, to link before the ordinary import libraries. The
# lazy loading itself is the toolchain runtime's (__delayLoadHelper2).
function(tavelin_delay_import out_var)
  find_program(TAVELIN_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool REQUIRED)
  find_program(TAVELIN_NM NAMES ${TOOLCHAIN_PREFIX}-nm REQUIRED)
  set(libraries)
  foreach(name ${ARGN})
    find_library(import_${name} NAMES lib${name}.a REQUIRED)
    set(dir ${CMAKE_BINARY_DIR}/delayimp)
    set(def ${dir}/${name}.def)
    set(lib ${dir}/lib${name}_delay.a)
    add_custom_command(
      OUTPUT ${lib}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -DNM=${TAVELIN_NM} -DIMPORT=${import_${name}} -DDLL=${name}.dll -DDEF=${def}
              -P ${CMAKE_SOURCE_DIR}/cmake/WriteDelayDef.cmake
      COMMAND ${TAVELIN_DLLTOOL} --input-def ${def} --output-delaylib ${lib}
      DEPENDS ${import_${name}} ${CMAKE_SOURCE_DIR}/cmake/WriteDelayDef.cmake
      COMMENT "Delay-load import library for ${name}.dll"
      VERBATIM)
    list(APPEND libraries ${lib})
  endforeach()
  add_custom_target(tavelin_delay_imports DEPENDS ${libraries})
  set(${out_var} ${libraries} PARENT_SCOPE)
endfunction()
