// A test tool, not part of the program: tells the state of the console it
// runs in, so that a test can see what a program run before it left there.
//   console_probe            prints "code page <n>, mode <m>"
//   console_probe <n>        first sets the output code page to <n>
// (the state of the console is shared by every program attached to it).
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(output, &mode)) return 2;
  if (argc > 1 && !::SetConsoleOutputCP(static_cast<UINT>(std::atoi(argv[1])))) return 3;
  const std::string line = "code page " + std::to_string(::GetConsoleOutputCP()) + ", mode " +
                           std::to_string(mode) + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
  return 0;
}
