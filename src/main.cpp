#include "shell/startup.h"

int main(int argc, char** argv) { return RunMainProgram(argc, argv); }
