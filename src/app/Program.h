#pragma once

// The program block: start-up, the message loop and the exit code.
int RunGlimora(int argc, char** argv);
