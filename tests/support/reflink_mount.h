// A small filesystem whose files can share blocks (btrfs, else XFS), made
// in an image file of a fresh directory and loop-mounted for one test.
// Where none can be had (no root, no mkfs tool, no loop device) it says
// why, and the test skips with that reason.
#pragma once
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/machine.h"
#include "tests/support/scratch_dir.h"

class ReflinkMount {
public:
    ReflinkMount()
    {
        if (::geteuid() != 0) {
            why_not_ = "a loop mount needs root";
            return;
        }
        const std::string image = dir_.file("image"), quiet = " >/dev/null 2>&1";
        const std::string mount_point = dir_.file("mnt");
        for (const auto& [tool, size] : {std::pair{"mkfs.btrfs", "128M"}, std::pair{"mkfs.xfs", "320M"}}) {
            if (!on_path(tool)) {
                why_not_ += std::string(why_not_.empty() ? "" : ", ") + tool + " is not installed";
                continue;
            }
            const std::string make = "rm -f '" + image + "' && truncate -s " + size + " '" + image + "' && " + tool +
                                     " -q '" + image + "'" + quiet + " && mkdir -p '" + mount_point + "'";
            if (std::system(make.c_str()) != 0) {
                why_not_ += std::string(why_not_.empty() ? "" : ", ") + tool + " failed";
                continue;
            }
            if (std::system(("mount -o loop '" + image + "' '" + mount_point + "'" + quiet).c_str()) != 0) {
                why_not_ = "no loop mount can be had here";
                return;
            }
            path_ = mount_point;
            why_not_.clear();
            return;
        }
    }
    ~ReflinkMount()
    {
        if (!path_.empty())
            std::system(("umount '" + path_ + "' >/dev/null 2>&1 || umount -l '" + path_ + "' >/dev/null 2>&1").c_str());
    }
    ReflinkMount(const ReflinkMount&) = delete;
    ReflinkMount& operator=(const ReflinkMount&) = delete;

    bool ready() const { return !path_.empty(); }
    const std::string& why_not() const { return why_not_; }
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
    std::string why_not_;
};

// Whether any of the blocks of the file open as fd is shared with another
// file, as the filesystem's extent map tells.
inline bool shares_blocks(int fd)
{
    constexpr unsigned EXTENTS = 64;
    std::vector<char> area(sizeof(fiemap) + EXTENTS * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(area.data());
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = EXTENTS;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0)
        return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if ((map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) != 0)
            return true;
    return false;
}
