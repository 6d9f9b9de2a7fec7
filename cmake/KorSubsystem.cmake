# Each subsystem folder builds two static libraries:
#   kor_<name>_core - models, codecs, files; Qt6::Core (and Network/libzip) only
#   kor_<name>_ui   - windows and widgets
# A source belongs to the UI library when its file name starts with "Uf"
# (forms and frames) or it is named in the UI_UNITS argument.
#
# The subsystems stand in layers (see the README's Layout): each one links
# only the subsystems below it, named in BELOW. Its core library links their
# core libraries, its UI library their UI libraries. An #include that points
# up a layer therefore fails to link: the layers stay one-way.
set(KOR_CORE_LIBS "" CACHE INTERNAL "")
set(KOR_UI_LIBS "" CACHE INTERNAL "")
set(KOR_ALL_LIBS "" CACHE INTERNAL "")

function(kor_subsystem name)
  cmake_parse_arguments(ARG "" "" "UI_UNITS;BELOW;UI_LINKS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(core_sources "")
  set(ui_sources "")
  foreach(src IN LISTS sources)
    get_filename_component(base ${src} NAME_WE)
    if(base IN_LIST ARG_EXCLUDE)
      continue()
    elseif(base MATCHES "^Uf" OR base IN_LIST ARG_UI_UNITS)
      list(APPEND ui_sources ${src})
    else()
      list(APPEND core_sources ${src})
    endif()
  endforeach()
  file(GLOB qrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)

  set(core_below "")
  set(ui_below "")
  foreach(lower IN LISTS ARG_BELOW)
    list(APPEND core_below kor_${lower}_core)
    list(APPEND ui_below kor_${lower}_ui)
  endforeach()

  add_library(kor_${name}_core STATIC ${core_sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(kor_${name}_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(kor_${name}_core PUBLIC Qt6::Core Qt6::Network PkgConfig::LIBZIP ${core_below})

  add_library(kor_${name}_ui STATIC ${ui_sources} ${qrc} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(kor_${name}_ui PUBLIC kor_${name}_core Qt6::Widgets Qt6::Charts ${ui_below} ${ARG_UI_LINKS})

  set(KOR_CORE_LIBS ${KOR_CORE_LIBS} kor_${name}_core CACHE INTERNAL "")
  set(KOR_UI_LIBS ${KOR_UI_LIBS} kor_${name}_ui CACHE INTERNAL "")
  set(KOR_ALL_LIBS ${KOR_UI_LIBS} ${KOR_CORE_LIBS} CACHE INTERNAL "")
endfunction()
