/*
 * Passes the arguments on and returns the resulting code to the system.
 */
#include "app/commands.h"

int main(int argc, char** argv) { return static_cast<int>(quorvel::app::run_command_line(argc, argv)); }
