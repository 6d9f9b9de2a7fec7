# Each subsystem folder builds two static libraries:
#   kor_<name>_core - models, codecs, files; Qt6::Core (and Network/libzip) only
#   kor_<name>_ui   - windows and widgets
# A source belongs to the UI library when its file name starts with "Uf"
# (forms and frames) or it is named in the UI_UNITS argument.
#
# The subsystems lean on each other both ways (a controller keeps its watched
# Z-urirez variables, the parameter boxes read controllers), so after all are
# declared kor_link_subsystems() links every core library with every other one;
# CMake resolves such cycles of static libraries by repeating them.
set(KOR_CORE_LIBS "" CACHE INTERNAL "")
set(KOR_UI_LIBS "" CACHE INTERNAL "")
set(KOR_ALL_LIBS "" CACHE INTERNAL "")

function(kor_subsystem name)
  cmake_parse_arguments(ARG "" "" "UI_UNITS;CORE_LINKS;UI_LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(core_sources "")
  set(ui_sources "")
  foreach(src IN LISTS sources)
    get_filename_component(base ${src} NAME_WE)
    if(base MATCHES "^Uf" OR base IN_LIST ARG_UI_UNITS)
      list(APPEND ui_sources ${src})
    else()
      list(APPEND core_sources ${src})
    endif()
  endforeach()
  file(GLOB qrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)

  add_library(kor_${name}_core STATIC ${core_sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(kor_${name}_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(kor_${name}_core PUBLIC Qt6::Core Qt6::Network PkgConfig::LIBZIP ${ARG_CORE_LINKS})

  add_library(kor_${name}_ui STATIC ${ui_sources} ${qrc} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(kor_${name}_ui PUBLIC kor_${name}_core Qt6::Widgets Qt6::Charts ${ARG_UI_LINKS})

  set(KOR_CORE_LIBS ${KOR_CORE_LIBS} kor_${name}_core CACHE INTERNAL "")
  set(KOR_UI_LIBS ${KOR_UI_LIBS} kor_${name}_ui CACHE INTERNAL "")
  set(KOR_ALL_LIBS ${KOR_UI_LIBS} ${KOR_CORE_LIBS} CACHE INTERNAL "")
endfunction()

function(kor_link_subsystems)
  foreach(core IN LISTS KOR_CORE_LIBS)
    set(others ${KOR_CORE_LIBS})
    list(REMOVE_ITEM others ${core})
    target_link_libraries(${core} PUBLIC ${others})
    set_target_properties(${core} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  endforeach()
  foreach(ui IN LISTS KOR_UI_LIBS)
    set(others ${KOR_UI_LIBS})
    list(REMOVE_ITEM others ${ui})
    target_link_libraries(${ui} PUBLIC ${others})
    # A chain such as params -> shell -> params can be longer than the two
    # rounds the linker gets by default.
    set_target_properties(${ui} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  endforeach()
endfunction()
