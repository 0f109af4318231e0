#include "userfile/file_globals.h"

const char* InName = nullptr;
const char* OutName = "ZIM_KOR.OUT";
FILE* Infile = nullptr;
FILE* Outfile = nullptr;
char OutBUFFER[FILE_BUFFER_SIZE];
long record = 0;
// InBUFFER is the scan's: user_files.cpp.
