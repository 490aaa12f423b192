# The include path, folder by folder.
#
#   tpn_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...)
#
# Puts the headers of each source folder (a path below the source root, e.g. "shell/win32") on
# <target>'s include path, written as "<folder>/<name>.h" as everywhere in the code, and nothing
# else of the source tree: each folder is seen through a folder of the build tree that holds
# links to the folder's own headers only (not to its subfolders, which are folders of their own).
# The source root itself is on no target's include path, so a file that includes a header of a
# folder its target neither belongs to nor links fails to build: every dependency between
# folders is declared where its target is.
function(tpn_headers target scope)
  foreach(folder ${ARGN})
    string(REPLACE "/" "+" id "${folder}")
    set(root ${CMAKE_BINARY_DIR}/headers/${id})
    get_property(done GLOBAL PROPERTY TPN_HEADERS_${id})
    if(NOT done)
      # A header added or removed makes the build configure again and the links follow.
      file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
      file(REMOVE_RECURSE ${root})
      file(MAKE_DIRECTORY ${root}/${folder})
      foreach(header ${headers})
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
      endforeach()
      set_property(GLOBAL PROPERTY TPN_HEADERS_${id} TRUE)
    endif()
    target_include_directories(${target} ${scope} ${root})
  endforeach()
endfunction()
