# POSIX stand-ins of the platform services: password protection, autostart entry, UI language,
# tray probe (this one starts its own Xvfb and tray host).
brisvane_test(NAME platform_posix_test LABELS unit integration
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/posix/data_protection_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/posix/autostart_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/posix/ui_language_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/posix/tray_probe_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/posix/shell_test.cpp
  LIBS brisvane_platform
  TIMEOUT 120)
