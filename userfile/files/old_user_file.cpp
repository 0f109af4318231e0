#include "userfile/old_user_file.h"

namespace {

FILE* old_user_file = nullptr;

}  // namespace

void keep_old_user_file(FILE* stream)
{
    release_old_user_file();
    old_user_file = stream;
}

void release_old_user_file()
{
    if (old_user_file != nullptr)
        std::fclose(old_user_file);
    old_user_file = nullptr;
}
