/*
 * Prints the program name on one line and returns success.
 */
#include <cstdio>

int main() {
  std::printf("Ostrel Vireo\n");
  return 0;
}
