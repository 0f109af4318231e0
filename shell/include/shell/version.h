// The program's name and version, as the title, --help and --version show them.
#pragma once

#define ZIM_KOR_NAME "ZIM_KOR"
#define ZIM_KOR_VERSION "2.0"
