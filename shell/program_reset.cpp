#include "shell/program_reset.h"

#include "records/search_replace.h"
#include "screen/kit.h"
#include "userfile/commit.h"
#include "userfile/user_files.h"

void program_reset()
{
    kit_reset();
    userfile_reset();
    search_replace_reset();
}
