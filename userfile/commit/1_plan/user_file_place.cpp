#include "1_plan/user_file_place.h"

#include <cerrno>
#include <cstring>

#include "userfile/file_globals.h"
#include "userfile/io_seam.h"

const char* UserFilePlace::base() const
{
    return std::strrchr(path, '/') + 1;
}

std::string UserFilePlace::beside(const std::string& name) const
{
    return std::string(dir) + (std::strcmp(dir, "/") == 0 ? "" : "/") + name;
}

bool find_user_file_place(UserFilePlace& place, CommitResult& result)
{
    if (!io_realpath(InName, place.path))
        return refuse_error(result, "user file", errno);
    std::strcpy(place.dir, place.path);
    char* slash = std::strrchr(place.dir, '/');
    slash[slash == place.dir ? 1 : 0] = '\0';
    return true;
}
