#pragma once
// Include in the file that defines main(): on platforms where SDL starts the program (Android),
// this renames main() to the entry point SDL calls; elsewhere it changes nothing.

#include <SDL_main.h>
