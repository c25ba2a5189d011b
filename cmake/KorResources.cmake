# What a resource script is built from, for the build to know.
#
# windres writes no dependency file, so on its own the build rebuilds a script's object
# only when the script itself changes. kor_resource_depends(<script>... [SEARCH <dir>...])
# reads each script and adds to its OBJECT_DEPENDS (in the calling directory, where the
# targets that compile it live) every quoted name that is an existing file: the headers
# it includes, followed into their own quoted includes, and the bitmaps, cursors and
# other files it embeds. A name is looked for beside the file that names it, then in the
# SEARCH directories (the include path windres is given), then in the source tree's top.
# Angle-bracket includes are the toolchain's and are left out; files made by the build
# (a type library) are not there at configure time and are named by the caller.
#
# The scripts and the headers found become configure dependencies, so that a line added
# to one of them (another bitmap, another include) is read at the next build.

function(_kor_resource_scan file search out_files)
  set(found ${${out_files}})
  get_filename_component(here ${file} DIRECTORY)
  file(READ ${file} text)
  # Quoted names: no blanks, a dot and an extension (texts of string tables and dialogs
  # rarely look like that, and the ones that do are no existing file).
  string(REGEX MATCHALL "\"[A-Za-z0-9_./\\\\-]+\\.[A-Za-z0-9]+\"" quoted "${text}")
  foreach(name ${quoted})
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" name "${name}")
    string(REPLACE "\\\\" "/" name "${name}")
    string(REPLACE "\\" "/" name "${name}")
    set(path "")
    foreach(dir ${here} ${search} ${PROJECT_SOURCE_DIR})
      if(EXISTS ${dir}/${name} AND NOT IS_DIRECTORY ${dir}/${name})
        get_filename_component(path ${dir}/${name} ABSOLUTE)
        break()
      endif()
    endforeach()
    if(path STREQUAL "" OR path IN_LIST found)
      continue()
    endif()
    list(APPEND found ${path})
    if(path MATCHES "\\.(h|rh|hh|inc|rc|dlg)$")
      _kor_resource_scan(${path} "${search}" found)
    endif()
  endforeach()
  set(${out_files} ${found} PARENT_SCOPE)
endfunction()

function(kor_resource_depends)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "SEARCH")
  foreach(script ${arg_UNPARSED_ARGUMENTS})
    get_filename_component(script ${script} ABSOLUTE)
    set(files "")
    _kor_resource_scan(${script} "${arg_SEARCH}" files)
    # Called again for the same script (another target of the directory), it adds nothing.
    get_property(depends SOURCE ${script} PROPERTY OBJECT_DEPENDS)
    list(APPEND depends ${files})
    list(REMOVE_DUPLICATES depends)
    set_property(SOURCE ${script} PROPERTY OBJECT_DEPENDS ${depends})
    set(read ${script})
    foreach(file ${files})
      if(file MATCHES "\\.(h|rh|hh|inc|rc|dlg)$")
        list(APPEND read ${file})
      endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${read})
  endforeach()
endfunction()
