# Include roots: each target sees the headers of what it links, and no more.
#
# A target's root is a directory of the build tree, include/<target>, holding
# one symbolic link per folder it owns, at the folder's path in the tree
# (include/zv_uikit/platform/uikit -> <source>/platform/uikit). Includes keep
# their spelling ("platform/uikit/view.h"), and one of a folder the target
# does not link, directly or through what it links, is "file not found".

# zv_include_root(<target> [<folder>...])
# Exports <target>'s root (PUBLIC for a library, PRIVATE for a program) with
# the named folders of the source tree, by default the calling folder.
function(zv_include_root target)
  set(folders ${ARGN})
  if(NOT folders)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(folders ${folder})
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  # Made anew on every configure, so a folder a target gave up is gone;
  # the removal deletes the links, never what they point at.
  file(REMOVE_RECURSE ${root})
  foreach(folder IN LISTS folders)
    zv_link_folder(${root} ${folder} ${PROJECT_SOURCE_DIR}/${folder})
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# zv_link_folder(<root> <folder> <directory>)
# Makes <root>/<folder> a link to <directory>.
function(zv_link_folder root folder directory)
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${directory} ${root}/${folder} SYMBOLIC RESULT failed)
  if(failed)
    message(FATAL_ERROR "Cannot link ${root}/${folder} to ${directory}: ${failed}")
  endif()
endfunction()
