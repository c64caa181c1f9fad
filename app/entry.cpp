/*
 * Enters run() with the command line; returning normally exits with 0.
 */
#include "main.h"

int main(int argc, char** argv) { dorrin::run(argc, argv, DORRIN_SERVICE_ORIGIN, DORRIN_CA_FILE); }
