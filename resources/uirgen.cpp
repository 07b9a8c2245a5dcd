// Placeholder generator: writes an empty constants header until the real generator lands.
#include <fstream>
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ofstream(argv[2]) << "#pragma once\n";
  return 0;
}
