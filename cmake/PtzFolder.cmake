# ptz_folder(<target> <dir>): an object library of every .c/.cpp below <dir>,
# leaving out program entry files (main.cpp) and folders that are their own
# targets (nested folders registered with ptz_folder themselves).
set(PTZ_FOLDER_LIBS "" CACHE INTERNAL "")
set(PTZ_FOLDER_DIRS "" CACHE INTERNAL "")
function(ptz_folder target dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  foreach(other IN LISTS PTZ_FOLDER_DIRS)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${other}/")
  endforeach()
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} OBJECT ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${PTZ_PLATFORM_LIBS} ${PTZ_EXTRA_LIBS} Threads::Threads)
  set(PTZ_FOLDER_LIBS ${PTZ_FOLDER_LIBS} ${target} CACHE INTERNAL "")
  set(PTZ_FOLDER_DIRS ${PTZ_FOLDER_DIRS} ${dir} CACHE INTERNAL "")
endfunction()
