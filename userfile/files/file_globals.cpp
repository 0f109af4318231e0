#include "userfile/file_globals.h"

#include <unistd.h>

const char* InName = nullptr;
const char* OutName = "ZIM_KOR.OUT";
UserFileInput Infile;
WorkFileOutput Outfile;
alignas(64) char InBUFFER[IN_BLOCK_AT + FILE_BUFFER_SIZE];
char OutBUFFER[FILE_BUFFER_SIZE];
long record = 0;

namespace {

void close_descriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

void close_files()
{
    if (Outfile.stream != nullptr)
        std::fclose(Outfile.stream);
    Outfile.stream = nullptr;
    close_user_file();
    release_replaced_user_file();
}

void close_user_file()
{
    close_descriptor(Infile.fd);
}

void release_replaced_user_file()
{
    close_descriptor(Infile.replaced_fd);
}
