#include "app/run.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "platform/process.h"

// The command line as the system keeps it, in UTF-16 (the program is linked
// with -municode), so that a directory named outside the ANSI code page
// arrives whole; the program takes it as UTF-8.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::string> arguments = quillory::platform::arguments_in_utf8(argc, argv);
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  words.push_back(nullptr);
  return quillory::real_main(static_cast<int>(arguments.size()), words.data());
}
#else
int main(int argc, char** argv) { return quillory::real_main(argc, argv); }
#endif
