/*
 * Hands the command line to RunVarkest, whose result becomes the exit code.
 */
#include "shell/ui/dunmoor_Varkest.h"

int main(int argc, char** argv)
{
    return RunVarkest(argc, argv);
}
