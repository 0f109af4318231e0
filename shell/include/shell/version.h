// The program's name and version, as the title, --help and --version show them.
#pragma once

#define ZIM_KOR_NAME "ZIM_KOR"
#define ZIM_KOR_VERSION "2.0"
// The name as it is typed, for --version and the error lines.
#define ZIM_KOR_COMMAND "zim_kor"
#define ZIM_KOR_COPYRIGHT "Copyright the zim_kor developers"
#define ZIM_KOR_LICENCE \
    "License MIT <https://opensource.org/license/mit>; there is NO WARRANTY."
