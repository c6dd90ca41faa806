# The Windows platform services, cross-built and run under Wine (label win).
add_executable(platform_win_helper ${CMAKE_CURRENT_SOURCE_DIR}/windows/helper.cpp)
target_link_libraries(platform_win_helper PRIVATE brisvane_platform brisvane_i18n)
target_link_options(platform_win_helper PRIVATE -municode)
target_compile_definitions(platform_win_helper PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

brisvane_test(NAME platform_windows_test LABELS win TIMEOUT 240
  SOURCES
    windows/single_instance_test.cpp
    windows/data_protection_test.cpp
    windows/autostart_test.cpp
    windows/ui_language_test.cpp
    windows/process_test.cpp
    windows/shell_test.cpp
    windows/tray_test.cpp
  LIBS brisvane_platform brisvane_i18n advapi32 user32)
target_compile_definitions(platform_windows_test PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# The tests start the helper from their own folder.
add_dependencies(platform_windows_test platform_win_helper)

# Wine takes a process's interface language from LC_ALL (a Windows child inherits its parent's,
# whatever its environment block says), so CTest starts one run per display language.
brisvane_test(NAME platform_windows_display_language_test LABELS win TIMEOUT 60
  SOURCES windows/display_language_test.cpp
  LIBS brisvane_platform brisvane_i18n)
set_tests_properties(platform_windows_display_language_test PROPERTIES ENVIRONMENT "LC_ALL=pt_PT.UTF-8")
foreach(locale zh_HK zh_SG ja_JP uk_UA es_MX fr_FR en_GB)
  add_test(NAME platform_windows_display_language_${locale}
    COMMAND platform_windows_display_language_test --gtest_color=no)
  set_tests_properties(platform_windows_display_language_${locale} PROPERTIES
    LABELS win TIMEOUT 60 ENVIRONMENT "LC_ALL=${locale}.UTF-8")
endforeach()
