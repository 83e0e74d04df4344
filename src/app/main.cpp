/*
 * Process entry point: korvella_main does the work and supplies the exit status.
 */
#include "app/application.h"

int main(int argc, char** argv) { return korvella::korvella_main(argc, argv); }
