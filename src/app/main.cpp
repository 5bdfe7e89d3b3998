/*
 * Hands the command line to runEngine and returns its result as exit status.
 */
#include "app/engine.h"

int main(int argc, char** argv) { return ostrel::runEngine(argc, argv); }
