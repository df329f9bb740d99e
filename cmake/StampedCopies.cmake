# Files the program reads beside itself, copied so that none is ever older than the program: the
# program deletes a language file older than itself at start. A plain file(COPY) keeps the
# checkout's time stamps, so every copy is stamped, at each configure and after each link.

# Copies the files into the folder now (configure time) and stamps the copies.
function(varkest_copy_stamped destination)
  file(MAKE_DIRECTORY ${destination})
  foreach(source IN LISTS ARGN)
    get_filename_component(name ${source} NAME)
    file(COPY_FILE ${source} ${destination}/${name})
    file(TOUCH ${destination}/${name})
  endforeach()
  # An edited file is copied again by the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
endfunction()

# Copies and stamps the files again after every link of the target.
function(varkest_copy_stamped_after_link target destination)
  foreach(source IN LISTS ARGN)
    get_filename_component(name ${source} NAME)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${destination}/${name}
      COMMAND ${CMAKE_COMMAND} -E touch ${destination}/${name}
      VERBATIM)
  endforeach()
endfunction()
