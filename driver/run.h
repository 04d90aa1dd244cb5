#pragma once
// The program's fixed sequence of phases.

// Runs the whole program on the command line and returns its exit status
// (fatal errors end the process on the way).
int velkor_main(int argc, char** argv);
