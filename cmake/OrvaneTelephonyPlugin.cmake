# orvane_add_telephony_plugin: builds one telephony plug-in bundle.
#
#   orvane_add_telephony_plugin(
#     NAME <Bundle>                 # folder name: <Bundle>.orvaneconnection
#     TARGET <target>               # the MODULE library (file <target>.so)
#     SOURCES <files...>
#     INFO_PLIST <Info.plist>       # configured with @ONLY, see below
#     [LOCALIZATION <files...>]     # JSON tables "<Table>.<language>.json"
#     [RESOURCES <files...>]        # further files for the bundle's Resources/
#     [LIBRARIES <targets...>]      # linked privately besides KVTelephony/KVFoundation
#     [EXAMPLE])                    # built into <build>/example-plugins, never installed
#
# Result in the build tree (and the same below ${ORVANE_INSTALL_PLUGIN_DIR}
# when installed):
#
#   ${ORVANE_BUILD_PLUGIN_DIR}/<Bundle>.orvaneconnection/
#     Info.plist                    # the information dictionary
#     <target>.so                   # the module
#     Resources/l10n/<Table>.<language>.json
#     Resources/<resource files>
#
# Info.plist may use @PROJECT_VERSION@ and @ORVANE_PLUGIN_EXECUTABLE@ (the
# module's file name, for the "CFBundleExecutable" entry).
#
# The module exports exactly one symbol the loader looks up: the C factory
# function "orvane_plugin_create" (everything else is hidden). Define it with
#   KV_DECLARE_ORVANE_PLUGIN(MyPluginClass)
# and register the connection class by name with
#   KV_REGISTER_CONNECTION_CLASS(MyConnectionClass)
# (both in <KVTelephony/KVOrvanePlugin.h>).
#
# Example (plugins/example/CMakeLists.txt, the template to copy):
#   orvane_add_telephony_plugin(NAME Example TARGET ExamplePlugin
#     SOURCES ExampleConnection.cpp ExampleModule.cpp
#     INFO_PLIST Info.plist
#     EXAMPLE)
#
# The target property ORVANE_BUNDLE_DIR holds the bundle folder of the build
# tree, for tests that load the bundle directly.

function(orvane_add_telephony_plugin)
  cmake_parse_arguments(P "EXAMPLE" "NAME;TARGET;INFO_PLIST" "SOURCES;LOCALIZATION;RESOURCES;LIBRARIES" ${ARGN})
  if(NOT P_NAME OR NOT P_TARGET OR NOT P_SOURCES OR NOT P_INFO_PLIST)
    message(FATAL_ERROR "orvane_add_telephony_plugin needs NAME, TARGET, SOURCES and INFO_PLIST")
  endif()

  set(bundle_name ${P_NAME}.orvaneconnection)
  set(bundle_dir ${ORVANE_BUILD_PLUGIN_DIR}/${bundle_name})
  set(install_dir ${ORVANE_INSTALL_PLUGIN_DIR}/${bundle_name})
  # An example stays out of the program's plug-in folder (a program run from
  # the build would offer it as a kind of line) and out of the installation.
  if(P_EXAMPLE)
    set(bundle_dir ${CMAKE_BINARY_DIR}/example-plugins/${bundle_name})
  endif()

  add_library(${P_TARGET} MODULE ${P_SOURCES})
  target_link_libraries(${P_TARGET} PRIVATE Orvane::KVTelephony Orvane::KVFoundation ${P_LIBRARIES})
  set_target_properties(${P_TARGET} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # Installed as lib/<multiarch>/orvane/plugins/<Bundle>.orvaneconnection/<target>.so,
    # two folders below the private libraries.
    INSTALL_RPATH "$ORIGIN/../.."
    ORVANE_BUNDLE_DIR ${bundle_dir})

  # The information dictionary, configured now and again whenever it changes.
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(ORVANE_PLUGIN_EXECUTABLE ${P_TARGET}${CMAKE_SHARED_MODULE_SUFFIX})
  get_filename_component(plist_source ${P_INFO_PLIST} ABSOLUTE)
  configure_file(${plist_source} ${bundle_dir}/Info.plist @ONLY)

  foreach(table IN LISTS P_LOCALIZATION)
    get_filename_component(source ${table} ABSOLUTE)
    get_filename_component(file_name ${table} NAME)
    configure_file(${source} ${bundle_dir}/Resources/l10n/${file_name} COPYONLY)
    if(NOT P_EXAMPLE)
      install(FILES ${source} DESTINATION ${install_dir}/Resources/l10n)
    endif()
  endforeach()
  foreach(resource IN LISTS P_RESOURCES)
    get_filename_component(source ${resource} ABSOLUTE)
    get_filename_component(file_name ${resource} NAME)
    configure_file(${source} ${bundle_dir}/Resources/${file_name} COPYONLY)
    if(NOT P_EXAMPLE)
      install(FILES ${source} DESTINATION ${install_dir}/Resources)
    endif()
  endforeach()

  if(NOT P_EXAMPLE)
    install(TARGETS ${P_TARGET} LIBRARY DESTINATION ${install_dir})
    install(FILES ${bundle_dir}/Info.plist DESTINATION ${install_dir})
  endif()
endfunction()
