#include "userfile/file_globals.h"

const char* InName = nullptr;
const char* OutName = "ZIM_KOR.OUT";
UserFileInput Infile;
WorkFileOutput Outfile;
alignas(64) char InBUFFER[IN_BLOCK_AT + FILE_BUFFER_SIZE];
char OutBUFFER[FILE_BUFFER_SIZE];
long record = 0;
