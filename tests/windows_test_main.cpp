// The main() of every GoogleTest program in the Windows builds, in place of gtest_main.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

int main(int argc, char **argv) {
  // A crash, or a DLL or file that cannot be found, ends the program with a failure at once
  // instead of opening an error box and waiting for a click that never comes under Wine or CI.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // Plain LF line ends on standard output, as on Linux: CTest's test discovery reads the test
  // list line by line, and a CR at the end of a suite name would become part of the name.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
