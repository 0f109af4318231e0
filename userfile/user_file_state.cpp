#include "userfile/user_file_state.h"

namespace {

UserFileState state;

}  // namespace

UserFileState& user_file_state()
{
    return state;
}
