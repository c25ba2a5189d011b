# Included from tests/CMakeLists.txt in the Windows builds, in its scope. The control's
# tests: the module tests use npkor.dll through Wine's own programs (regsvr32, cscript,
# the ATL container); the site test builds the control into the test program itself, with
# its type library and registration script, so it can reach the control's host side.
# Both run alone: they register the control in the prefix and read the screen back.
if(TARGET test_plugin_activex_win32_ax_module_test)
  add_dependencies(test_plugin_activex_win32_ax_module_test npkor)
  target_compile_definitions(test_plugin_activex_win32_ax_module_test PRIVATE
                             KOR_NPKOR_MODULE="Z:$<TARGET_FILE:npkor>")
  set_tests_properties(test_plugin_activex_win32_ax_module_test PROPERTIES RUN_SERIAL TRUE)
  # Once more with Wine refusing urlmon.dll: the control cannot be made, and says so.
  add_test(NAME test_plugin_activex_win32_ax_module_test_without_urlmon
           COMMAND test_plugin_activex_win32_ax_module_test --gtest_color=no
                   --gtest_filter=AxModuleWithoutUrlLibrary.*)
  set_tests_properties(test_plugin_activex_win32_ax_module_test_without_urlmon PROPERTIES
                       TIMEOUT 600 RUN_SERIAL TRUE ENVIRONMENT "WINEDLLOVERRIDES=urlmon=d;KOR_AX_WITHOUT_URLMON=1"
                       FAIL_REGULAR_EXPRESSION "SKIPPED|FAILED")
endif()
if(TARGET test_plugin_activex_win32_ax_site_test)
  file(GLOB kor_ax_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/activex/*.cpp)
  set(kor_ax_site_rc ${PROJECT_SOURCE_DIR}/plugin/activex/trellum_ax.rc)
  set_source_files_properties(${kor_ax_site_rc} PROPERTIES OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/plugin/activex/trellum.tlb)
  # The module's other resources too: the instance's menu, dialogs and texts.
  file(GLOB kor_ax_site_resources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.rc)
  include(${PROJECT_SOURCE_DIR}/cmake/KorResources.cmake)
  kor_resource_depends(${kor_ax_site_rc} ${kor_ax_site_resources}
                       SEARCH ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/plugin/activex)
  target_sources(test_plugin_activex_win32_ax_site_test PRIVATE ${kor_ax_sources} ${kor_ax_site_rc}
                 ${kor_ax_site_resources})
  target_include_directories(test_plugin_activex_win32_ax_site_test PRIVATE ${CMAKE_BINARY_DIR}/plugin/activex
                             ${PROJECT_SOURCE_DIR}/plugin/activex)
  add_dependencies(test_plugin_activex_win32_ax_site_test kor_ax_typelib)
  # The test site resolves monikers itself; the control loads URLMON at run time.
  target_link_libraries(test_plugin_activex_win32_ax_site_test PRIVATE urlmon)
  set_tests_properties(test_plugin_activex_win32_ax_site_test PROPERTIES RUN_SERIAL TRUE)
endif()
