#include "userfile/user_file_state.h"

#include <cstring>

namespace {

UserFileState state;

}  // namespace

UserFileState& user_file_state()
{
    return state;
}

const char* user_file_base()
{
    return std::strrchr(state.real_path, '/') + 1;
}

std::string in_user_file_dir(const std::string& name)
{
    const char* dir = state.real_dir;
    return std::string(dir) + (std::strcmp(dir, "/") == 0 ? "" : "/") + name;
}
