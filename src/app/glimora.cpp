/*
 * The process entry point: RunGlimora gets the arguments unchanged and its result becomes the exit
 * status.
 */
#include "app/Program.h"

int main(int argc, char** argv)
{
    return RunGlimora(argc, argv);
}
