# cmake -DHOME_DIR=DIR -DMODE=setup|check -P HomeCheck.cmake
# setup empties the tests' HOME; check fails when a test left anything in it.
if(MODE STREQUAL "setup")
  file(REMOVE_RECURSE "${HOME_DIR}")
  file(MAKE_DIRECTORY "${HOME_DIR}")
elseif(MODE STREQUAL "check")
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${HOME_DIR}" "${HOME_DIR}/*")
  if(left)
    list(JOIN left "\n  " text)
    message(FATAL_ERROR "The tests wrote into their HOME (${HOME_DIR}):\n  ${text}")
  endif()
else()
  message(FATAL_ERROR "MODE must be setup or check")
endif()
