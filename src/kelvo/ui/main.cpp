#include "kelvo/ui/startup.hpp"

int main(int argc, char** argv) {
  return kelvo::ui::run_kelvo(argc, argv);
}
