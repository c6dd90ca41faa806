# The program finds its download daemon as "aria2c.exe" in its own folder. On this platform
# the build places a link of that name to the system aria2c beside the program binary.
find_program(BRISVANE_ARIA2C_PROGRAM aria2c REQUIRED)
file(CREATE_LINK ${BRISVANE_ARIA2C_PROGRAM} ${CMAKE_BINARY_DIR}/aria2c.exe SYMBOLIC)
