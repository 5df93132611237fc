/*
 * Hands the command line to run_kelvo and returns its result as the exit code.
 */
#include "kelvo/ui/shell/startup.hpp"

int main(int argc, char** argv) {
  return kelvo::ui::run_kelvo(argc, argv);
}
