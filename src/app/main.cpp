/*
 * Starts the program with the name of its PNG library.
 */
#include "app/program.h"
#include "png/png_binding.h"

int main(int argc, char** argv) { return tavrel::RunProgram(argc, argv, tavrel::kPngLibraryName); }
