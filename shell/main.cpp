/*
 * Hands the command line to zim_kor_main, whose result becomes the exit status.
 */
#include "shell/zim_kor.h"

int main(int argc, char** argv)
{
    return zim_kor_main(argc, argv);
}
